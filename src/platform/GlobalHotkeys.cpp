#include "platform/GlobalHotkeys.h"

#include "text/AsciiText.h"

std::optional<char> HotkeyKeyFromText(const std::string& text)
{
    // The stored texts are "Maj+" "Ctrl+" then the key's name, so the tenth
    // character is the key itself; other modifier spellings are not decoded,
    // the grab is always Ctrl + Shift.
    if (text.size() < 10)
        return std::nullopt;
    const char c = text[9];
    if (c <= ' ' || c > '~')
        return std::nullopt;
    return ascii::UpperChar(c);
}
