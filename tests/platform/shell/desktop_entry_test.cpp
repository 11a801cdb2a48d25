// The desktop entry format's two layers of escaping, and reading one key.
#include "platform/linux/DesktopEntry.h"

#include <gtest/gtest.h>

using Words = std::vector<std::string>;

// Arguments containing a space, a tab, a quote, a dollar sign, a backtick or a backslash get
// double quotes. The quoting escapes each such character with a backslash, and then the file's
// string escaping doubles every backslash: a quote becomes backslash-backslash-quote, and a
// backslash becomes four. A percent sign doubles whether or not the argument is quoted. An
// apostrophe or non-ASCII UTF-8 alone adds no quotes, and an empty argument becomes a pair of
// quotes.
TEST(DesktopEntryTest, ExecArgumentIsQuotedAndEscapedAsTheFormatRequires)
{
    const struct {
        std::string argument;
        std::string written;
    } cases[] = {
        {"/usr/bin/mirla", "/usr/bin/mirla"},
        {"/opt/My Apps/mirla", R"("/opt/My Apps/mirla")"},
        {"/opt/a\"b/mirla", R"("/opt/a\\"b/mirla")"},
        {"/opt/$x/mirla", R"("/opt/\\$x/mirla")"},
        {"/opt/`x`/mirla", R"("/opt/\\`x\\`/mirla")"},
        // One backslash in the path: four in the file.
        {"/opt/back\\slash/mirla", R"("/opt/back\\\\slash/mirla")"},
        {"/opt/it's/mirla", R"("/opt/it's/mirla")"},
        {"/opt/100%/mirla", "/opt/100%%/mirla"},
        {"/opt/100% sure/mirla", R"("/opt/100%% sure/mirla")"},
        {"/opt/tab\there", R"("/opt/tab\there")"},
        {"/opt/郵件/mirla", "/opt/郵件/mirla"},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // Appending " %f" also checks that the reader drops a field code after the argument and
        // gives back exactly one word.
        EXPECT_EQ(DesktopEntry::ExecArgument(c.argument), c.written);
        // And back, as a reader of the file sees it.
        EXPECT_EQ(DesktopEntry::ExecArguments(c.written + " %f"), Words{c.argument});
    }
    // The format carries UTF-8 text without control characters only.
    EXPECT_EQ(DesktopEntry::ExecArgument("/opt/\xA5\\/mirla"), std::nullopt);
    // \xA5 is not valid UTF-8 and \x01 is a control character other than tab, so neither can be
    // written.
    EXPECT_EQ(DesktopEntry::ExecArgument("/opt/\x01/mirla"), std::nullopt);
}

// Field codes that stand as whole words vanish with the word. Inside a word, %u is removed
// (leaving "--to=") and %% becomes %. \s and \t decode to a space and a tab, which then separate
// words. An unclosed quote gives nullopt, and an empty value gives no words.
TEST(DesktopEntryTest, ExecArgumentsDropFieldCodesAndUndoQuoting)
{
    const struct {
        std::string value;
        std::optional<Words> words;
    } cases[] = {
        {"thunderbird %u", Words{"thunderbird"}},
        {R"("/opt/My Mail/mail" -compose %U)", Words{"/opt/My Mail/mail", "-compose"}},
        {"mail  -a   %F %i %c %k -b ", Words{"mail", "-a", "-b"}},
        {"mail --subject=100%% --to=%u", Words{"mail", "--subject=100%", "--to="}},
        {R"(mail "a\\"b" "\\$x" "c\\\\d")", Words{"mail", "a\"b", "$x", "c\\d"}},
        // Files often escape the quote with a single backslash.
        {R"(sh -c "exec mail \"x\"")", Words{"sh", "-c", "exec mail \"x\""}},
        {R"(mail\sx\t%u)", Words{"mail", "x"}},
        {R"("/opt/mail)", std::nullopt},
        {"", Words{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DesktopEntry::ExecArguments(c.value), c.words);
    }
}

TEST(DesktopEntryTest, ValueComesFromTheDesktopEntryGroupOnly)
{
    // The key also appears in a comment, in an earlier group, in localised forms and in a later
    // group, so only the unlocalised line under [Desktop Entry] may match. That line has spaces
    // around "=" and a CRLF ending, which Value must trim.
    const std::string entry = "# Exec=comment\n"
                              "[Desktop Action compose]\nExec=wrong-group\n"
                              "[Desktop Entry]\nName[fr]=Courrier\nExec[de]=localised\n"
                              "Exec = mail %u\r\nName=Mail\n"
                              "[Other]\nTerminal=true\n";
    EXPECT_EQ(DesktopEntry::Value(entry, "Exec"), "mail %u");
    EXPECT_EQ(DesktopEntry::Value(entry, "Name"), "Mail");
    EXPECT_EQ(DesktopEntry::Value(entry, "Terminal"), std::nullopt);
    // A key before any group header belongs to no group.
    EXPECT_EQ(DesktopEntry::Value("Exec=outside\n", "Exec"), std::nullopt);
}
