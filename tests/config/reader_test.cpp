#include "config/SettingsFileReader.h"
#include "TestDir.h"
#include "text/AsciiText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

struct Lookup {
    const char* section;
    const char* key;
    const char* expected;
};

const char* kAccounts =
    "\r\n[Account1]\r\nacc_name = first\r\nuser_name = joe\r\n"
    "[ACCOUNT2]\r\nacc_name = second\r\nweb =2\r\n"
    "[Account3] \r\nacc_name = third\r\n"
    "[Default]\r\nDef = 1\r\n[Default]\r\nDef = 9\r\n";

}  // namespace

TEST(FindInSkin, SectionRules)
{
    TestDir dir;
    std::string path = dir.Write("Accounts.ini", kAccounts);
    const Lookup cases[] = {
        {"[account1]", "acc_name", "first"},
        {"[Account2]", "ACC_NAME", "second"},        // header and key case fold
        {"[account1]", "web", "2"},                  // missing key comes from a later section
        {"[account3]", "acc_name", ""},              // "[Account3] " has a trailing blank
        {"[Account3] ", "acc_name", "third"},        // the whole raw line matches
        {"[default]", "def", "1"},                   // first [Default] wins
        {"[account9]", "acc_name", ""},              // no such header
        {"[account2]", "user_name", ""},             // search runs forward only
        {"", "acc_name", "first"},                   // no section: first line of the file
        {"", "def", "1"},
        {"", "", ""},
    };
    for (const Lookup& c : cases)
        EXPECT_EQ(FindInSkin(path, c.section, c.key), c.expected) << c.section << " " << c.key;
}

TEST(FindInSkin, ValuesCommentsAndDuplicates)
{
    TestDir dir;
    std::string path = dir.Write("Mirla.ini",
                                 "; minutes = 99\r\n"
                                 "# speed = 7\r\n"
                                 "  spaced   =   a = b  \r\n"
                                 "noequals\r\n"
                                 "minutes = 5\r\n"
                                 "minutes = 6\r\n"
                                 "empty =\r\n"
                                 "=orphan\r\n"
                                 "tab\t=\tvalue\t\r\n");
    const Lookup cases[] = {
        {"", "minutes", "5"},          // first occurrence wins; comments hold "=" too
        {"", "speed", ""},
        {"", "spaced", "a = b"},       // trimmed text after the first "="
        {"", "noequals", ""},
        {"", "empty", ""},
        {"", "tab", "value"},
        {"", "MINUTES", "5"},
    };
    for (const Lookup& c : cases)
        EXPECT_EQ(FindInSkin(path, c.section, c.key), c.expected) << c.key;
}

TEST(FindInSkin, LineEndsOfEveryKind)
{
    TestDir dir;
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        std::string text = std::string("[Filter1]") + eol + "string=one" + eol + eol + "[Filter2]" + eol +
                           "string=two" + eol + "last=end";   // no line end at the very end
        std::string path = dir.Write("f.ini", text);
        EXPECT_EQ(FindInSkin(path, "[Filter1]", "string"), "one");
        EXPECT_EQ(FindInSkin(path, "[Filter2]", "string"), "two");
        EXPECT_EQ(FindInSkin(path, "", "last"), "end");
        EXPECT_EQ(FindInSkin(path, "", "string"), "one");
    }
}

TEST(FindInSkin, OwnSectionOnlyStopsAtTheNextHeader)
{
    TestDir dir;
    std::string path = dir.Write("Accounts.ini", kAccounts);
    EXPECT_EQ(FindInOwnSection(path, "[account1]", "user_name"), "joe");
    EXPECT_EQ(FindInOwnSection(path, "[account1]", "web"), "");
    EXPECT_EQ(FindInOwnSection(path, "[account2]", "web"), "2");
}

TEST(FindInSkin, ResolveAgainstTheGivenFolder)
{
    TestDir dir;
    dir.Write("skin/back.bmp", "BM");
    dir.Write("other/back.bmp", "BM");
    std::filesystem::create_directories(dir.File("skin/sub"));
    std::string ini = dir.Write("skin/skin.ini", "[Main]\r\nback = back.bmp\r\nmissing = none.bmp\r\n"
                                                 "folder = sub\r\n");
    EXPECT_EQ(FindInSkin(ini, "[Main]", "back"), "back.bmp");   // no folder: kept as written
    for (std::string base : {dir.File("skin"), dir.File("skin") + "/"}) {
        EXPECT_EQ(FindInSkin(ini, "[Main]", "back", base), dir.File("skin/back.bmp"));
        EXPECT_EQ(FindInSkin(ini, "[Main]", "missing", base), "none.bmp");
        EXPECT_EQ(FindInSkin(ini, "[Main]", "folder", base), "sub");   // a folder is no file
        EXPECT_EQ(FindInOwnSection(ini, "[Main]", "back", base), dir.File("skin/back.bmp"));
    }
    // Each read names its own folder: one read leaves nothing behind for the next.
    EXPECT_EQ(FindInSkin(ini, "[Main]", "back", dir.File("other")), dir.File("other/back.bmp"));
    EXPECT_EQ(FindInSkin(ini, "[Main]", "back"), "back.bmp");
}

TEST(FindInSkin, BadInputReadsEmpty)
{
    TestDir dir;
    EXPECT_EQ(FindInSkin(dir.File("nothing.ini"), "", "key"), "");
    std::filesystem::create_directories(dir.File("folder.ini"));
    EXPECT_EQ(FindInSkin(dir.File("folder.ini"), "", "key"), "");

    std::string garbage;
    for (int i = 0; i < 200000; ++i)
        garbage += char((i * 7919 + 13) % 256);
    std::string g = dir.Write("garbage.ini", garbage + "\r\nkey = after\r\n");
    EXPECT_EQ(FindInSkin(g, "", "nokey"), "");
    EXPECT_EQ(FindInSkin(g, "", "key"), "after");   // garbage before it does not hide a good line

    std::string withNul = std::string("a = 1\0x\r\nb\0 = 2\r\nc = 3\r\n", 24);
    std::string n = dir.Write("nul.ini", withNul);
    EXPECT_EQ(FindInSkin(n, "", "a"), std::string("1\0x", 3));
    EXPECT_EQ(FindInSkin(n, "", "b"), "2");   // NUL trims like a blank
    EXPECT_EQ(FindInSkin(n, "", "c"), "3");
}

TEST(FindInSkin, HugeLineIsIgnoredAndDoesNotHideLaterLines)
{
    TestDir dir;
    std::string path = dir.File("big.ini");
    {
        std::ofstream out(path, std::ios::binary);
        out << "key = " ;
        std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 100; ++i)   // a 100 MB line
            out << chunk;
        out << "\r\nkey = small\r\nother = 2\r\n";
    }
    EXPECT_EQ(FindInSkin(path, "", "key"), "small");
    EXPECT_EQ(FindInSkin(path, "", "other"), "2");
    EXPECT_EQ(FindInSkin(path, "", "missing"), "");
}

// Lines ending in CR alone, in a file spread over many reads of the file,
// with sections all through it.
TEST(FindInSkin, LargeCrOnlyFile)
{
    TestDir dir;
    std::string text;
    for (int n = 1; n <= 100000; ++n)
        text += "[s" + std::to_string(n) + "]\rkey = v" + std::to_string(n) + "\r";
    text += "last = end";
    std::string path = dir.Write("cr.ini", text);
    EXPECT_EQ(FindInSkin(path, "[s1]", "key"), "v1");
    EXPECT_EQ(FindInSkin(path, "[s65536]", "key"), "v65536");
    EXPECT_EQ(FindInOwnSection(path, "[s100000]", "key"), "v100000");
    EXPECT_EQ(FindInSkin(path, "", "last"), "end");
    EXPECT_EQ(FindInSkin(path, "[s100001]", "key"), "");
}

// The cap is on what the kept lines take in memory, not on their text: 20
// million one-byte lines hold 20 MiB of text but far more than the cap once
// each line's own bookkeeping is counted, so the read stops inside them.
TEST(FindInSkin, TinyLinesCountTowardsTheCapWithTheirOverhead)
{
    TestDir dir;
    std::string path = dir.File("tiny.ini");
    {
        std::ofstream out(path, std::ios::binary);
        out << "[top]\nfirst = 1\n";
        const std::string tiny = [] {
            std::string s;
            for (int i = 0; i < 1000; ++i)
                s += "x\n";
            return s;
        }();
        out << tiny << "mid = 3\n";
        for (int i = 0; i < 20000; ++i)
            out << tiny;
        out << "[tail]\nlast = 2\n";
    }
    EXPECT_EQ(FindInSkin(path, "[top]", "first"), "1");
    EXPECT_EQ(FindInSkin(path, "", "mid"), "3");
    EXPECT_EQ(FindInSkin(path, "[tail]", "last"), "");
    EXPECT_EQ(FindInSkin(path, "", "last"), "");
}

TEST(TextHelpers, TrimFoldAndNumbers)
{
    EXPECT_EQ(ascii::Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(ascii::Trim(std::string("\0x\0", 3)), "x");
    EXPECT_EQ(ascii::Trim("\xa4\xa4 "), "\xa4\xa4");   // Big5 and UTF-8 bytes are no blanks
    EXPECT_EQ(ascii::Lower("AbC\xC4"), "abc\xC4");      // only A-Z fold
    EXPECT_TRUE(ascii::EqualsNoCase("[ACCOUNT1]", "[account1]"));
    EXPECT_FALSE(ascii::EqualsNoCase("\xC4", "\xE4"));

    struct {
        const char* text;
        int expected;
    } numbers[] = {{"5", 5}, {" 42 ", 42}, {"-3", -3}, {"+7", 7}, {"", 9}, {"abc", 9}, {"5x", 9},
                   {"2147483647", 2147483647}, {"2147483648", 9}, {"0x10", 9}, {"+-1", 9}, {"1.5", 9}};
    for (auto& c : numbers)
        EXPECT_EQ(ParseInt(c.text, 9), c.expected) << c.text;
    EXPECT_TRUE(ParseBool("1"));
    EXPECT_FALSE(ParseBool("true"));
    EXPECT_FALSE(ParseBool("01"));
    EXPECT_FALSE(ParseBool(""));
}
