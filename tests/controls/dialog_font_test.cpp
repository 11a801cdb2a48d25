#include "controls/DialogFont.h"
#include "qt_app.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

TEST(DialogFont, ResolvesToAFaceWithTheCaptionsGlyphs)
{
    ensureQtApp();
    const QFont font = DialogFont();
    EXPECT_EQ(font.pixelSize(), 12);
    ASSERT_FALSE(DialogFontFamily().isEmpty()) << "no Chinese font installed";
    if (QFontDatabase::families().contains(QStringLiteral("AR PL UMing TW"))) {
        EXPECT_EQ(DialogFontFamily(), QStringLiteral("AR PL UMing TW"));
    }

    const QFontMetrics fm {QFont(DialogFontFamily())};
    for (const char* caption : {"網際網路連線", "組態", "雜項選項", "執行郵件程式選項", "確定(&O)",
                                "我內送郵件伺服器是:", "帳號內容"}) {
        const QString text = QString::fromUtf8(caption);
        for (const char32_t c : text.toUcs4())
            EXPECT_TRUE(fm.inFontUcs4(c)) << caption << " U+" << std::hex << unsigned(c);
    }
}

// Latin runs take a Latin face (the Ming face's "l" is drawn like a "1");
// Chinese falls through to the Ming face, the next family of the list.
TEST(DialogFont, LatinFaceFirstThenTheChineseFace)
{
    ensureQtApp();
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        << "fonts-dejavu-core missing: run scripts/deps.sh";
    const QFont font = DialogFont();
    EXPECT_EQ(font.families(), (QStringList{QStringLiteral("DejaVu Sans"), DialogFontFamily()}));
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(font.pixelSize(), 12);
    // The Latin face draws "l" and "1" apart; Chinese still has its glyphs.
    const QFontMetrics latin(font);
    EXPECT_NE(latin.boundingRect(QStringLiteral("l")), latin.boundingRect(QStringLiteral("1")));
    EXPECT_GT(latin.horizontalAdvance(QString::fromUtf8("帳號")), latin.horizontalAdvance(QStringLiteral("ll")));
}
