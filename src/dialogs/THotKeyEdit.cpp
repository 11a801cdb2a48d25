#include "dialogs/THotKeyEdit.h"

#include "platform/GlobalHotkeys.h"

#include <QKeyEvent>

THotKeyEdit::THotKeyEdit(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);   // typed text never lands; keys are taken whole
    setContextMenuPolicy(Qt::NoContextMenu);
}

std::string THotKeyEdit::TextForKey(int key)
{
    // The watcher grabs printable ASCII keys; letters as capitals.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return std::string("Maj+Ctrl+") + char('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return std::string("Maj+Ctrl+") + char('0' + (key - Qt::Key_0));
    return {};
}

std::string THotKeyEdit::HotKeyText() const
{
    return text().toStdString();
}

std::string THotKeyEdit::ShownText(const std::string& stored)
{
    // A stored text names its key by its tenth character; shown in the form
    // this field writes, so what is seen is what is registered.
    const std::optional<char> key = HotkeyKeyFromText(stored);
    return key ? std::string("Maj+Ctrl+") + *key : std::string();
}

void THotKeyEdit::setHotKeyText(const std::string& text)
{
    setText(QString::fromStdString(ShownText(text)));
}

void THotKeyEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter
        || key == Qt::Key_Escape) {
        event->ignore();   // the dialog's keys
        return;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        clear();
        return;
    }
    const std::string text = TextForKey(key);
    if (!text.empty())
        setText(QString::fromStdString(text));
}
