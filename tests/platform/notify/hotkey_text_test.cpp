#include "platform/GlobalHotkeys.h"

#include <gtest/gtest.h>

unsigned long KeysymForHotkeyKey(char key); // linux/X11GlobalHotkeys

TEST(HotkeyKeyFromText, TenthCharacterIsTheKey)
{
    struct Case {
        std::string text;
        std::optional<char> key;
    };
    const Case cases[] = {
        {"Maj+Ctrl+Q", 'Q'},
        {"Maj+Ctrl+q", 'Q'},
        {"Maj+Ctrl+7", '7'},
        {"Maj+Ctrl+F1", 'F'},  // the tenth character, as stored texts give it
        {"Ctrl+Alt+Z", 'Z'},   // modifiers named in the text do not matter
        {"Maj+Ctrl+", std::nullopt},
        {"Ctrl+Q", std::nullopt},
        {"", std::nullopt},
        {"Maj+Ctrl+ ", std::nullopt},
        {"Maj+Ctrl+\xA4", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotkeyKeyFromText(c.text), c.key) << c.text;
}

TEST(HotkeyKeyFromText, KeysMapToUnshiftedX11Keysyms)
{
    EXPECT_EQ(KeysymForHotkeyKey('Q'), 0x71ul); // XK_q
    EXPECT_EQ(KeysymForHotkeyKey('A'), 0x61ul); // XK_a
    EXPECT_EQ(KeysymForHotkeyKey('7'), 0x37ul); // XK_7
}
