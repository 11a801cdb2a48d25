#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <string>

// System-wide hotkeys, always with Ctrl + Shift held, identified by the
// watcher's ids (0 toggles the pop-up killer, 1 shows or hides the window).
class GlobalHotkeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalHotkeys() override = default;

    // Registers `id` from a stored hotkey text ("Maj+Ctrl+Q"): the key is the
    // text's tenth character, the modifiers are Ctrl + Shift whatever the text
    // names. A shorter text, or a key that cannot be grabbed, registers
    // nothing and returns false. Registering an id again replaces it.
    virtual bool RegisterTextHotKey(int id, const std::string& text) = 0;
    virtual void UnregisterHotKey(int id) = 0;

signals:
    void Activated(int id);
};

// The desktop's global hotkeys: X11 key grabs on the root window. Returns a
// set that registers nothing when the session has no X11 display.
std::unique_ptr<GlobalHotkeys> CreateGlobalHotkeys(QObject* parent = nullptr);

// The key a hotkey text names: its tenth character, upper-cased when it is a
// letter; nothing for texts shorter than ten characters or keys outside
// printable ASCII.
std::optional<char> HotkeyKeyFromText(const std::string& text);
