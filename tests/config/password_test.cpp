/*
 * Tests the password scrambler against the rules the settings file sets: each stored form must
 * survive the reader's trimming and line splitting, unscramble to the exact input, differ from it
 * and never equal the no-password marker. The empty password maps to the marker, and text that is
 * no scrambled form comes back as typed.
 */
#include "config/SettingsFileReader.h"
#include "config/PasswordScrambler.h"
#include "text/AsciiText.h"

#include <gtest/gtest.h>

namespace {

// Fails on any byte at or below 0x20, which covers NUL, tab, CR, LF and the blank.
void ExpectStorable(const std::string& stored)
{
    for (char c : stored) {
        auto b = static_cast<unsigned char>(c);
        // The reader trims bytes up to the blank and splits lines at CR/LF.
        ASSERT_GT(b, 0x20) << "stored byte " << int(b);
    }
}

}  // namespace

TEST(Password, EveryByteStringRoundTripsAndStaysStorable)
{
    std::vector<std::string> passwords = {
        "a", "secret", "P@ss w0rd!", " lead and trail ", "~!\"#$%&'()*+,-./:;<=>?[\\]^_`{|}",
        "p\xC3\xA4ss\xE2\x82\xAC",          // UTF-8
        "\xA4\xA4\xA4\xE5",                 // Big5
        std::string("a\0b\tc\r\nd\x7F", 10), "!!!!", "!", "!@", std::string(255, 'z'), std::string(1000, '\xFF'),
    };
    std::string all;
    // Adds one string holding all 256 byte values in order, so every byte, NUL included, is
    // scrambled at least once.
    for (int b = 0; b < 256; ++b)
        all += char(b);
    passwords.push_back(all);

    for (const std::string& p : passwords) {
        std::string stored = ScramblePassword(p);
        ExpectStorable(stored);
        EXPECT_NE(stored, p);
        EXPECT_NE(stored, kNoPasswordMarker) << "a real password must not look like none";
        EXPECT_EQ(UnscramblePassword(stored), p);
        // What the file reader hands back after trimming is the same.
        EXPECT_EQ(UnscramblePassword(ascii::Trim(" " + stored + " \r")), p);
    }
}

TEST(Password, PrintableBytesKeepTheirLength)
{
    std::string printable;
    for (int b = 0x20; b <= 0x7E; ++b)
        printable += char(b);
    EXPECT_EQ(ScramblePassword(printable).size(), printable.size());
}

TEST(Password, NoPasswordUsesTheMarker)
{
    EXPECT_EQ(ScramblePassword(""), kNoPasswordMarker);
    EXPECT_EQ(kNoPasswordMarker.size(), 4u);
    EXPECT_EQ(UnscramblePassword(kNoPasswordMarker), "");
    EXPECT_EQ(UnscramblePassword(""), "");
}

TEST(Password, TextThatIsNoScrambledFormIsTakenAsTyped)
{
    // A password written into the file by hand, in clear.
    for (const char* typed : {"hunter1", "abc!", "x!\x21"})
        EXPECT_EQ(UnscramblePassword(typed), typed);
}
