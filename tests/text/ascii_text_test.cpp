/*
 * Table-driven tests of the byte-level ASCII helpers: trimming, case folding, case-blind
 * comparison and percent-encoding. Each test feeds literal inputs, including embedded NULs and
 * bytes of 0x80 and above, and checks that only ASCII letters, blanks and controls are affected.
 */
#include "text/AsciiText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct TrimCase {
    std::string in;
    std::string out;
};

TEST(AsciiText, TrimDropsBlanksAndControlsOnlyAtTheEnds)
{
    // Inputs with NULs use the s suffix so the NULs count toward the length, and "\x1f" "a" is
    // split because a hex escape would otherwise swallow the a.
    const TrimCase cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"\0\0"s, ""},
        {" \t a b \r\n", "a b"},
        {"\0x\0"s, "x"},
        {"\x1f" "a\x7f", "a\x7f"},          // DEL is above the blank: kept
        {"\xa4\xa4 ", "\xa4\xa4"},          // Big5 pair kept
        {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // UTF-8 no-break space is no blank
        {"a\tb", "a\tb"},
    };
    for (const TrimCase& c : cases) {
        // Trim and TrimmedView must give the same result; the message shows the size because
        // control bytes print badly.
        EXPECT_EQ(ascii::Trim(c.in), c.out) << "input size " << c.in.size();
        EXPECT_EQ(ascii::TrimmedView(c.in), c.out);
    }
}

TEST(AsciiText, CaseFoldsOnlyAsciiLetters)
{
    // Every byte value 0 to 255 appears once, so position i holds byte i.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    const std::string lower = ascii::Lower(all), upper = ascii::Upper(all);
    ASSERT_EQ(lower.size(), 256u);
    ASSERT_EQ(upper.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        const bool isUpper = i >= 'A' && i <= 'Z', isLower = i >= 'a' && i <= 'z';
        // The cast matters because char may be signed, which would make bytes above 127 compare as
        // negative. For example, 'A' (65) must become 97.
        EXPECT_EQ((unsigned char)lower[i], isUpper ? i + 32 : i) << i;
        EXPECT_EQ((unsigned char)upper[i], isLower ? i - 32 : i) << i;
        EXPECT_EQ(ascii::LowerChar(char(i)), lower[i]) << i;
        EXPECT_EQ(ascii::UpperChar(char(i)), upper[i]) << i;
    }
    EXPECT_EQ(ascii::Lower(""), "");
    EXPECT_EQ(ascii::Upper("Mirla \xe4\xb8\xad@[`{"), "MIRLA \xe4\xb8\xad@[`{");
}

TEST(AsciiText, EqualsNoCase)
{
    struct Case {
        std::string a, b;
        bool equal;
    } const cases[] = {
        {"", "", true},
        {"[ACCOUNT1]", "[account1]", true},
        {"Skin_Dir", "sKIN_dIR", true},
        {"abc", "abcd", false},
        {"\xC4", "\xE4", false},            // bytes >= 0x80 never fold
        {"\xa4\xa4", "\xa4\xa4", true},
        {"@", "`", false},                  // neighbours of the letters do not fold
        {"[", "{", false},
        {"a\0b"s, "A\0B"s, true},
    };
    for (const Case& c : cases) {
        // Each pair is also checked in reverse order, so the comparison must be symmetric.
        EXPECT_EQ(ascii::EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(ascii::EqualsNoCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

} // namespace

TEST(AsciiText, PercentEncodeKeepsOnlyUnreservedAndChosenBytes)
{
    const struct {
        std::string_view in, keep, out;
    } cases[] = {
        {"AZaz09-._~ /?=&", "", "AZaz09-._~%20%2F%3F%3D%26"},
        {"a@example.org?attach=/etc/passwd&body=hi", "@", "a@example.org%3Fattach%3D%2Fetc%2Fpasswd%26body%3Dhi"},
        {"\xE4\xB8\xAD#\r\n", "", "%E4%B8%AD%23%0D%0A"},
        {std::string_view("a\0b", 3), "", "a%00b"},
    };
    // Bytes in keep stay literal, but in the "@" case the query delimiters ?, = and & are still
    // encoded.
    for (const auto& c : cases)
        EXPECT_EQ(ascii::PercentEncode(c.in, c.keep), c.out) << c.in;
}
