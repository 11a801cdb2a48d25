#include "mail/OrnMsg.h"
#include "TestServers.h"
#include "watcher/core/DisplayText.h"
#include "viewer/core/MsgListCore.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Shown(const std::string& fixture)
{
    TOrnMsg msg;
    std::vector<std::string> lines =
        SplitLines(mirla::test::ReadFile(std::string(MIRLA_TEST_SOURCE_DIR) + "/tests/viewer/core/charsets/" + fixture));
    msg.SetRawMail(std::move(lines));
    TTextLines shown = MsgListCore::HeaderLines(msg);
    MsgListCore::AddBody(msg, shown);
    return shown.ToVector();
}

} // namespace

// Each message in its own character sets: header words by their charset,
// body parts by theirs, undeclared text as UTF-8 or Big5.
TEST(DisplayText, MessagesShowInTheirOwnCharsets)
{
    struct Case {
        const char* fixture;
        std::vector<std::string> expected; // from the first line on
    };
    const Case cases[] = {
        {"latin1_qp.eml",
         {"寄件者:René Dupont", "位址 : rene@example.fr", "主旨 : Café crème", "日期 : Mon, 3 Jun 2024 10:00:00 +0200",
          "大小 : 0位元組", "Un café déjà payé.", "Grüße"}},
        {"cp1252_quotes.eml", {"寄件者:Bill", "位址 : bill@example.com", "主旨 : quotes",
                               "日期 : Mon, 3 Jun 2024 10:00:00 +0000", "大小 : 0位元組", "“Smart” quotes – €5"}},
        {"big5.eml", {"寄件者:王小明", "位址 : ming@example.tw", "主旨 : 會議通知", "日期 : Mon, 3 Jun 2024 10:00:00 +0800",
                      "大小 : 0位元組", "明天下午三點開會。", "請準時出席。"}},
        {"gb2312_subject.eml", {"寄件者:", "位址 : li@example.cn", "主旨 : 你好 world",
                                "日期 : Mon, 3 Jun 2024 10:00:00 +0800", "大小 : 0位元組", "简体中文正文"}},
        {"iso2022jp.eml", {"寄件者:山田", "位址 : yamada@example.jp", "主旨 : こんにちは",
                           "日期 : Mon, 3 Jun 2024 10:00:00 +0900", "大小 : 0位元組", "日本語のメールです。", ""}},
        {"utf8_multipart.eml", {"寄件者:Jürgen", "位址 : j@example.de", "主旨 : Grüße und 你好",
                                "日期 : Mon, 3 Jun 2024 10:00:00 +0200", "大小 : 0位元組", "Grüße aus Köln 😀", "Привет",
                                "無宣告的 Big5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        EXPECT_EQ(Shown(c.fixture), c.expected);
    }
}

TEST(DisplayText, BadOrMissingCharsetsStillShowText)
{
    using DisplayText::ToUtf8;
    // A charset nobody knows, or US-ASCII holding 8-bit bytes: UTF-8, else Big5.
    EXPECT_EQ(ToUtf8("caf\xC3\xA9", "x-no-such-charset"), "café");
    EXPECT_EQ(ToUtf8("\xA4\xA4\xA4\xE5", "us-ascii"), "中文");
    EXPECT_EQ(ToUtf8("\xA4\xA4\xA4\xE5"), "中文");
    // Declared UTF-8 that is not: read as undeclared rather than as U+FFFD.
    EXPECT_EQ(ToUtf8("\xA4\xA4\xA4\xE5", "utf-8"), "中文");
    // Neither UTF-8 nor Big5: Latin-1, never nothing.
    EXPECT_EQ(ToUtf8("\xFF\xFE", ""), "ÿþ");
    // Control bytes are no text; TAB stays.
    EXPECT_EQ(ToUtf8(std::string("a\0b\x01\tc", 6)), "a\uFFFDb\uFFFD\tc");

    // Truncated or broken encoded words stay as written.
    EXPECT_EQ(DisplayText::HeaderField("=?utf-8?B?5Lit", "=?utf-8?B?5Lit"), "=?utf-8?B?5Lit");
    EXPECT_FALSE(DisplayText::HeaderField("\xE4\xB8", "=?utf-8?B?5Lg=?=").empty());
    // A field the value does not hold reads as undeclared.
    EXPECT_EQ(DisplayText::HeaderField("\xA4\xA4", "=?koi8-r?B?8A==?="), "中");
}

TEST(DisplayText, EndlessLinesShowInPiecesAtCharacterBounds)
{
    std::string line;
    while (line.size() < 3 * MsgListCore::kMaxShownLine)
        line += "中";  // three bytes, so pieces never fall on a bound by chance
    TTextLines shown;
    EXPECT_TRUE(MsgListCore::AddShown(shown, line));
    ASSERT_EQ(shown.size(), 4u);
    std::string joined;
    for (std::string_view piece : shown) {
        EXPECT_LE(piece.size(), MsgListCore::kMaxShownLine);
        EXPECT_EQ(piece.size() % 3, 0u);
        joined += piece;
    }
    EXPECT_EQ(joined, line);
}
