#pragma once

#include <QLineEdit>

#include <string>

// A hotkey field: a key pressed in it becomes the hotkey, always shown and
// stored with Shift and Ctrl ("Maj+Ctrl+M"), the form the watcher registers
// whatever modifiers the user held. Backspace or Delete clears it (no
// hotkey); Tab moves on as usual.
class THotKeyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit THotKeyEdit(QWidget* parent = nullptr);

    std::string HotKeyText() const;
    void setHotKeyText(const std::string& text);

    // The stored form for a key, or empty for keys a hotkey cannot use.
    static std::string TextForKey(int qtKey);
    // What the field shows for a stored text: the same key in the form it
    // writes, or empty when the text names no key.
    static std::string ShownText(const std::string& stored);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
