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
    EXPECT_EQ(QFontInfo(font).family(), DialogFontFamily());
    if (QFontDatabase::families().contains(QStringLiteral("AR PL UMing TW"))) {
        EXPECT_EQ(DialogFontFamily(), QStringLiteral("AR PL UMing TW"));
    }

    const QFontMetrics fm(font);
    for (const char* caption : {"網際網路連線", "組態", "雜項選項", "執行郵件程式選項", "確定(&O)",
                                "我內送郵件伺服器是:", "帳號內容"}) {
        const QString text = QString::fromUtf8(caption);
        for (const char32_t c : text.toUcs4())
            EXPECT_TRUE(fm.inFontUcs4(c)) << caption << " U+" << std::hex << unsigned(c);
    }
}
