#include "config/Settings.h"
#include "config/StringLists.h"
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
        // Only A-Z fold: Big5 and UTF-8 bytes compare as they are.
        {"免費", "免費 贈品", true},
        {"ÉTÉ", "été", false},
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
