#include "platform/TrayIcon.h"

#include "platform/UserText.h"

#include <gtest/gtest.h>

#include <QColor>

namespace {

bool ValidUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size())).toUtf8() == QByteArray(s.data(), qsizetype(s.size()));
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

TEST(CutTrayTip, KeepsShortTextsAndCutsLongOnesOnCharacterBoundaries)
{
    const std::string checking = "Mirla - 檢查中   "; // 8 + 9 + 3 bytes
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"Mirla", "Mirla"},
        {std::string(63, 'a'), std::string(63, 'a')},
        {std::string(64, 'a'), std::string(63, 'a')},
        {std::string(200, 'a'), std::string(63, 'a')},
        // 20 bytes of prefix + 14 three-byte characters = 62 bytes; the 15th
        // would end at byte 65, so it is dropped whole.
        {checking + Repeat("信", 15), checking + Repeat("信", 14)},
        // 61 ASCII bytes then a 3-byte character: only the ASCII stays.
        {std::string(61, 'x') + "封", std::string(61, 'x')},
        // Big5 (not UTF-8): pairs are kept whole. 62 ASCII + a pair = 64.
        {std::string(62, 'x') + "\xAB\x48", std::string(62, 'x')},
        {std::string(61, 'x') + "\xAB\x48" + "yz", std::string(61, 'x') + "\xAB\x48"},
    };
    for (const Case& c : cases) {
        const std::string cut = CutTrayTip(c.in);
        EXPECT_EQ(cut, c.out) << "input of " << c.in.size() << " bytes";
        EXPECT_LE(cut.size(), 63u);
    }
}

TEST(CutTrayTip, LongAccountNameInCheckingTipStaysValidUtf8)
{
    for (int extra = 0; extra < 6; ++extra) {
        std::string text = "Mirla - 檢查中   " + std::string(std::size_t(extra), 'n');
        text += Repeat("帳", 30);
        const std::string cut = CutTrayTip(text);
        EXPECT_LE(cut.size(), 63u);
        EXPECT_GE(cut.size(), 61u); // at most one 3-byte character is lost
        EXPECT_TRUE(ValidUtf8(cut));
        EXPECT_EQ(text.compare(0, cut.size(), cut), 0);
    }
}

TEST(DecodeUserText, ReadsUtf8AndFallsBackToBig5)
{
    EXPECT_EQ(DecodeUserText("沒信 "), QString::fromUtf8("沒信 "));
    EXPECT_EQ(DecodeUserText("abc"), QStringLiteral("abc"));
    // "信" in Big5 is 0xABH 0x48.
    const QString big5 = DecodeUserText("\xAB\x48");
    EXPECT_EQ(big5.size(), 1);
}

TEST(DrawTrayIcon, ThreeDistinctIconsWithTransparentCornersAtEverySize)
{
    const TrayIconKind kinds[] = {TrayIconKind::QoCon, TrayIconKind::QoDis, TrayIconKind::QoGotMail};
    for (int size : {16, 32, 64}) {
        QImage images[3];
        for (int k = 0; k < 3; ++k) {
            const QImage img = DrawTrayIcon(kinds[k], size);
            ASSERT_EQ(img.size(), QSize(size, size));
            EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << size;
            EXPECT_EQ(qAlpha(img.pixel(0, size - 1)), 0) << size;
            // The envelope covers the middle of the icon.
            EXPECT_EQ(qAlpha(img.pixel(size / 2 - size / 8, size / 2)), 255) << size;
            images[k] = img;
        }
        EXPECT_NE(images[0], images[1]);
        EXPECT_NE(images[0], images[2]);
        EXPECT_NE(images[1], images[2]);
    }
}

TEST(DrawTrayIcon, BadgesTellTheStatesApart)
{
    auto at = [](TrayIconKind kind, double x, double y) {
        const QImage img = DrawTrayIcon(kind, 32);
        return QColor(img.pixel(int(x * 2), int(y * 2)));
    };
    // Bottom-right badge: green while watching, red while the killer is on.
    const QColor con = at(TrayIconKind::QoCon, 12.0, 13.5);
    EXPECT_GT(con.green(), con.red() + 60);
    const QColor dis = at(TrayIconKind::QoDis, 11.0, 11.0);
    EXPECT_GT(dis.red(), dis.green() + 100);
    // Mail waiting: a yellow envelope and a red badge at the top right.
    const QColor body = at(TrayIconKind::QoGotMail, 4.0, 10.5);
    EXPECT_GT(body.red(), 200);
    EXPECT_GT(body.green(), 150);
    EXPECT_LT(body.blue(), 120);
    const QColor badge = at(TrayIconKind::QoGotMail, 14.0, 3.0);
    EXPECT_GT(badge.red(), badge.green() + 100);
}
