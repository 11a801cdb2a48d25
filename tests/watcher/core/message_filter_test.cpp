#include "config/Settings.h"
#include "config/StringLists.h"
#include "mail/OrnMsg.h"
#include "watcher/core/MessageFilter.h"

#include <gtest/gtest.h>

using MessageFilter::PassesFilter;
using MessageFilter::SpamFilterResult;

namespace {

TStringList List(std::initializer_list<const char*> entries)
{
    TStringList l;
    for (const char* e : entries)
        l.Append(e);
    return l;
}

} // namespace

TEST(PassesFilter, WordAndSeparatorRules)
{
    struct Case {
        const char* entry;
        const char* text;
        bool filtered;
    };
    const Case cases[] = {
        {"free", "FREE stuff", true},
        {"free", "freedom", false},
        {"free", "Get it for free", true},
        {"free", "free,now", true},
        {"free", "free;now", true},
        {"free", "free|now", true},
        {"free", "free/now", true},
        {"free", "free-now", false},
        {"sale", "wholesale prices", true},
        {"sale", "salesman", false},
        {"sale", "sales", false},
        {"cheap pills", "Cheap pills here", true},
        {"cheap pills", "CHEAP cheap PILLS", true},
        {"cheap pills", "pills, cheap stuff", true},
        {"cheap pills", "cheapest pills", false},
        {"cheap pills", "cheap", false},
        {"cheap pills", "pills only", false},
        {"win money", "you win", false},
        {"win  money", "win money", true},   // an empty middle word always occurs
        {"win money ", "win money now", false}, // an empty last word never does
        // Only A-Z fold; other letters compare as they are.
        {"免費", "免費 贈品", true},
        {"ÉTÉ", "été", false},
        // Texts compare as characters, whatever bytes they came in: a Big5
        // entry from an older file matches a UTF-8 window title, and the
        // "O" byte inside the Big5 pair of 費 is no letter O.
        {"\xA7\x4B\xB6\x4F", "免費 遊戲 - Browser", true},
        {"o", "\xA7\x4B\xB6\x4F", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " / " + c.text);
        EXPECT_EQ(PassesFilter(c.text, List({c.entry})), !c.filtered);
    }
    EXPECT_TRUE(PassesFilter("anything at all", List({})));
    EXPECT_FALSE(PassesFilter("a free gift", List({"nothing", "free"})));
}

TEST(SpamFilterResult, IndependentTestsOnlyWithTheFilterOn)
{
    Settings s;
    s.filter = true;
    const TStringList words = List({"viagra", "spam.example"});
    const std::int64_t k = 1024;

    EXPECT_EQ(SpamFilterResult(s, words, "Buy viagra", "a@b", 10), MessageFilter::BySubject);
    // The sender is tested only with auth_fltr.
    EXPECT_EQ(SpamFilterResult(s, words, "hello", "viagra@spam.example", 10), 0);
    EXPECT_EQ(SpamFilterResult(s, words, "hello", "ok@example.org", 10), 0);
    s.auth_fltr = true;
    EXPECT_EQ(SpamFilterResult(s, words, "viagra", "viagra@spam.example", 10),
              MessageFilter::BySubject | MessageFilter::BySender);

    // Size: kilobytes by integer division, greater than max_size.
    s.max_size = 100;
    EXPECT_EQ(SpamFilterResult(s, List({}), "hi", "a@b", 100 * k), 0);
    EXPECT_EQ(SpamFilterResult(s, List({}), "hi", "a@b", 101 * k - 1), 0);
    EXPECT_EQ(SpamFilterResult(s, List({}), "hi", "a@b", 101 * k), MessageFilter::BySize);
    s.max_size = 0;
    EXPECT_EQ(SpamFilterResult(s, List({}), "hi", "a@b", 1000000 * k), 0);

    s.filter = false;
    s.max_size = 1;
    EXPECT_EQ(SpamFilterResult(s, words, "viagra", "viagra@x", 50 * k), 0);
}

// Entries typed in the dialog (UTF-8) or kept from an older file (Big5)
// against subjects in the sender's charset: the subject as shown (its
// encoded words in their charsets, undeclared bytes as UTF-8 else Big5).
TEST(SpamFilterResult, EntriesMatchSubjectsInTheirOwnCharsets)
{
    struct Case {
        const char* entry;
        const char* subject;   // the raw header value
        bool filtered;
    };
    const Case cases[] = {
        {"免費", "=?big5?B?p0u2TyDD2Kt+?=", true},                   // Big5 word: 免費 贈品
        {"免費", "\xA7\x4B\xB6\x4F \xC3\xD8\xAB\x7E", true},        // undeclared Big5 bytes
        {"免费", "=?gb2312?B?w+K30SDU+ca3?=", true},                 // GB2312 word: 免费 赠品
        {"免費", "=?gb2312?B?w+K30SDU+ca3?=", false},                // 费 is not 費
        {"免費", "=?utf-8?B?5YWN6LK7IOi0iOWTgQ==?=", true},          // UTF-8 word
        {"免費", "=?UTF-8?Q?=E5=85=8D=E8=B2=BB?= now", true},
        {"\xA7\x4B\xB6\x4F", "=?utf-8?B?5YWN6LK7?=", true},          // a Big5 entry from an older file
        {"贈品 免費", "=?big5?B?p0u2TyDD2Kt+?=", true},               // words in any order
        {"o", "\xA7\x4B\xB6\x4F", false},                             // no letter o in 免費
        {"~", "=?big5?B?p0u2TyDD2Kt+?=", false},                     // nor a tilde in 品
        {"free", "FREE stuff", true},
        {"free", "freedom", false},
    };
    Settings s;
    s.filter = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " / " + c.subject);
        TOrnMsg msg;
        msg.SetRawMail(
            std::vector<std::string>{"From: a@example.org", std::string("Subject: ") + c.subject, "", "body"});
        const int result = SpamFilterResult(s, List({c.entry}), msg);
        EXPECT_EQ(result, c.filtered ? MessageFilter::BySubject : 0);
    }
}
