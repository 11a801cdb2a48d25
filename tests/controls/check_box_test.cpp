/*
 * Exercises TNextCheckBox under a running Qt application: state cycling through Toggle, default
 * size and per-style heights, the static layout function Arrange, pixel-level drawing in both
 * styles, accelerator parsing by GdiPaint::ParsePrefix, and mouse, keyboard and accelerator input.
 * Drawing and input tests share CheckBoxFixture, which puts the box under test and a second check
 * box in a shown, active dialog and then gives focus to the second, so a test can see focus move.
 * Pixels are read through the Shot, ExpectPixels, InkBox and Darkest helpers. ensureQtApp runs
 * before any widget is built.
 */
#include "controls/DialogFont.h"
#include "controls/GdiPaint.h"
#include "controls/SystemColours.h"
#include "controls/TNextCheckBox.h"
#include "pixel_probe.h"
#include "qt_app.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

struct CheckBoxFixture : ::testing::Test {
    std::unique_ptr<QWidget> dialog;
    TNextCheckBox* box = nullptr;
    // Gets focus at the end of SetUp, so the accelerator test can see focus leave it for the box.
    TNextCheckBox* other = nullptr;

    void SetUp() override
    {
        ensureQtApp();
        dialog = std::make_unique<QWidget>();
        dialog->setFont(DialogFont());
        dialog->resize(300, 100);
        box = new TNextCheckBox(dialog.get());
        box->move(10, 10);
        // The "&" marks D as the accelerator: the underline test measures under it and the
        // accelerator test presses Alt+D.
        box->setCaption(QString::fromUtf8("撥號(&D)"));
        other = new TNextCheckBox(dialog.get());
        other->move(10, 40);
        dialog->show();
        dialog->activateWindow();
        // hasFocus only reports true inside the active window, so the window must be active before
        // focus is given on the next line.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        other->setFocus();
    }
};

} // namespace

// With graying allowed the cycle is Unchecked, Grayed, Checked, Unchecked. Without it, Grayed goes
// straight to Checked. Checked() is true only in cbChecked.
TEST(CheckBoxToggle, CyclesThroughGrayedOnlyWhenAllowed)
{
    ensureQtApp();
    using S = TNextCheckBox::CheckState;
    const struct {
        bool allowGrayed;
        S from, to;
    } cases[] = {
        {false, S::cbUnchecked, S::cbChecked}, {false, S::cbChecked, S::cbUnchecked},
        {false, S::cbGrayed, S::cbChecked},    {true, S::cbUnchecked, S::cbGrayed},
        {true, S::cbGrayed, S::cbChecked},     {true, S::cbChecked, S::cbUnchecked},
    };
    for (const auto& c : cases) {
        // A fresh box for each case, so no state carries over from the previous case.
        TNextCheckBox box;
        box.setAllowGrayed(c.allowGrayed);
        box.setState(c.from);
        box.Toggle();
        EXPECT_EQ(box.State(), c.to) << c.allowGrayed << " " << c.from;
        EXPECT_EQ(box.Checked(), c.to == S::cbChecked);
    }
}

// Default size is 97x17. Switching style resizes the height to 14 (cbNormal) and back to 17
// (cbNext). setChecked(false) clears a grayed state to unchecked.
TEST(CheckBoxProperties, DefaultsAndStyleHeights)
{
    ensureQtApp();
    TNextCheckBox box;
    EXPECT_EQ(box.size(), QSize(97, 17));
    EXPECT_EQ(box.Style(), TNextCheckBox::cbNext);
    EXPECT_EQ(box.Alignment(), TNextCheckBox::RightJustify);
    EXPECT_EQ(box.Color(), SystemColours::BtnFace());
    EXPECT_EQ(box.focusPolicy(), Qt::StrongFocus);
    box.setStyle(TNextCheckBox::cbNormal);
    EXPECT_EQ(box.height(), 14);
    box.setStyle(TNextCheckBox::cbNext);
    EXPECT_EQ(box.height(), 17);
    box.setState(TNextCheckBox::cbGrayed);
    box.setChecked(false);
    EXPECT_EQ(box.State(), TNextCheckBox::cbUnchecked);
}

// Arrange is static and needs no widget. Trace of the first case: text top is (17 - 12) / 2 = 2,
// so the cell runs from row 0 to 2 + 12 + 1 = 15, giving height 15. With H = 14 the top would be 1
// - 2 = -1 and is clipped to 0. With W = 50 the 80-wide caption is cut to 50 - 20 = 30. In every
// case boxSide is H - 1.
TEST(CheckBoxLayout, TextAndBoxPlacement)
{
    using A = TNextCheckBox::AlignmentKind;
    const struct {
        A alignment;
        int W, H, captionWidth, textHeight;
        QRect text;
        int boxLeft, boxSide;
    } cases[] = {
        // Text cell from 2 rows above the centred text to 1 row below it.
        {A::RightJustify, 97, 17, 40, 12, QRect(20, 0, 40, 15), 0, 16},
        {A::LeftJustify, 97, 17, 40, 12, QRect(1, 0, 40, 15), 79, 16},
        {A::RightJustify, 150, 14, 40, 12, QRect(20, 0, 40, 14), 0, 13}, // clipped to the client area
        {A::RightJustify, 50, 14, 80, 12, QRect(20, 0, 30, 14), 0, 13},
        {A::RightJustify, 97, 30, 40, 12, QRect(20, 7, 40, 15), 0, 29},
    };
    for (const auto& c : cases) {
        const auto l = TNextCheckBox::Arrange(c.alignment, c.W, c.H, c.captionWidth, c.textHeight);
        EXPECT_EQ(l.text, c.text) << c.W << "x" << c.H;
        EXPECT_EQ(l.boxLeft, c.boxLeft);
        EXPECT_EQ(l.boxTop, 0);
        EXPECT_EQ(l.boxSide, c.boxSide);
    }
}

// In cbNormal the box covers columns 0 to 12 and column 13 already shows the button face.
TEST_F(CheckBoxFixture, NormalStyleDrawsTheMarkOnlyWhenChecked)
{
    box->setStyle(TNextCheckBox::cbNormal);
    const QImage unchecked = Shot(*box);
    // Box of side 13: black frame, white inside.
    ExpectPixels(unchecked, {
        {0, 0, kBlack},
        {12, 12, kBlack},
        {13, 12, SystemColours::BtnFace().rgb()},
        {9, 3, kWhite},
    });

    box->setState(TNextCheckBox::cbChecked);
    const QImage checked = Shot(*box);
    ExpectPixels(checked, {
        {9, 3, kBlack},  // top of the long stroke
        {6, 6, kBlack},
        {2, 5, kBlack},  // short stroke
        {8, 6, qRgb(220, 220, 220)},  // its light edge
        {10, 3, kWhite},
    });
    // The area from column 14 rightwards matches in both shots, so the check mark never spills
    // into the caption.
    EXPECT_EQ(checked.copy(14, 0, 83, 14), unchecked.copy(14, 0, 83, 14)); // mark stays in the box

    // A grayed state draws exactly like an unchecked one in this style.
    box->setState(TNextCheckBox::cbGrayed);
    EXPECT_EQ(Shot(*box), unchecked);
}

// In cbNext the box is a 16-pixel raised cell painted over the chosen colour, and being checked
// does not change a single pixel.
TEST_F(CheckBoxFixture, NextStyleIsARaisedCellWithoutMark)
{
    box->setColor(QColor(200, 220, 240));
    const QImage img = Shot(*box);
    const QRgb fill = qRgb(200, 220, 240), dark = qRgb(85, 85, 85);
    // Side 16: white frame, black bottom and right edges, dark grey inside them.
    ExpectPixels(img, {
        {0, 0, kWhite},
        {14, 0, kWhite},
        {0, 14, kWhite},
        {15, 0, kBlack},
        {0, 15, kBlack},
        {15, 15, kBlack},
        {14, 1, dark},
        {1, 14, dark},
        {14, 0, kWhite},
        {5, 5, fill},
        {17, 8, fill},  // background
        {5, 16, fill},
    });

    box->setChecked(true);
    EXPECT_EQ(Shot(*box), img);
}

TEST_F(CheckBoxFixture, CaptionSideFollowsAlignment)
{
    // Without focus there is no dotted focus rectangle, so only caption ink is found.
    box->clearFocus();
    const QRgb face = SystemColours::BtnFace().rgb();
    // Counts as text any grey level below 160 with equal red and green, which excludes the face
    // and the white and black box frame.
    const auto isText = [](QRgb c) { return qRed(c) < 160 && qRed(c) == qGreen(c); };
    // Right-justified: the text cell starts at column 20, as Arrange gives, so the ink begins at
    // 20 to 22.
    QRect ink = InkBox(Shot(*box), QRect(17, 0, 80, 17), isText);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 20);
    EXPECT_LE(ink.left(), 22);

    box->setAlignment(TNextCheckBox::LeftJustify);
    const QImage left = Shot(*box);
    ink = InkBox(left, QRect(0, 0, 79, 17), isText);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.left(), 3);
    // Left-justified, the 16-pixel box spans columns 79 to 94.
    ExpectPixels(left, {
        {79, 0, kWhite},  // the box moved to the right end
        {94, 15, kBlack},
        {95, 8, face},
    });
    // The accelerator letter is underlined, the "&" itself not drawn: the
    // caption is no wider than its text without it.
    const QFontMetrics fm(box->font());
    // One pixel of slack allows for glyph overhang.
    EXPECT_LE(ink.width(), fm.horizontalAdvance(QString::fromUtf8("撥號(D)")) + 1);
}

TEST_F(CheckBoxFixture, AcceleratorIsUnderlinedInsideTheFlatBox)
{
    box->clearFocus();
    box->setStyle(TNextCheckBox::cbNormal);
    const QImage img = Shot(*box);
    const QFontMetrics fm(box->font());
    // The column where "D" starts: the text cell's left edge, 20, plus the width of the characters
    // before it.
    const int from = 20 + fm.horizontalAdvance(QString::fromUtf8("撥號("));
    const int width = fm.horizontalAdvance(QStringLiteral("D"));
    // The lowest rows of the 14-pixel box hold the underline under "D", and
    // nothing under the other characters.
    int row = -1;
    // Scans from the bottom row (13) upwards to row 10 for the first row that is black across the
    // whole width of "D".
    for (int y = 13; y >= 10 && row < 0; --y) {
        bool full = true;
        for (int x = from; x < from + width; ++x)
            full = full && img.pixel(x, y) == kBlack;
        if (full)
            row = y;
    }
    ASSERT_GE(row, 0);
    // Stops two columns short of "D" to allow for overhang from the neighbouring glyph.
    for (int x = 20; x < from - 2; ++x)
        EXPECT_NE(img.pixel(x, row), kBlack) << x;
}

// "&&" becomes a literal "&", and a trailing "&" is dropped. underlined is the index in the shown
// text, or -1 when no character is marked. In "a&&&b", "&&" gives "&" and then "&b" marks b at
// index 2. In "&a&b" only the first marker counts.
TEST(CheckBoxCaption, AmpersandsMarkTheAccelerator)
{
    const struct {
        const char* caption;
        const char* shown;
        int underlined;
    } cases[] = {
        {"撥號(&D)", "撥號(D)", 3}, {"&Sound", "Sound", 0}, {"R&&D", "R&D", -1},
        {"a&&&b", "a&b", 2},        {"x&", "x", -1},        {"&a&b", "ab", 0},
    };
    for (const auto& c : cases) {
        const auto text = GdiPaint::ParsePrefix(QString::fromUtf8(c.caption));
        EXPECT_EQ(text.shown, QString::fromUtf8(c.shown)) << c.caption;
        EXPECT_EQ(text.underlined, c.underlined) << c.caption;
    }
}

TEST_F(CheckBoxFixture, DisabledCaptionIsEngravedAndFocusIsDotted)
{
    const QRect textArea(18, 0, 79, 17);
    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    QImage img = Shot(*box);
    // The focus dots are the inverse of the 240 face, i.e. 15 in each channel.
    const QColor inverse(255 - 240, 255 - 240, 255 - 240);
    int dots = 0;
    for (int x = 20; x < 60; ++x)
        dots += img.pixel(x, 0) == inverse.rgb();
    // 40 columns of dots on every other pixel give about 20; the bounds 15 to 21 allow for the
    // cell's ends.
    EXPECT_GE(dots, 15); // every other pixel of the text cell's top edge
    EXPECT_LE(dots, 21);

    box->clearFocus();
    box->setEnabled(false);
    img = Shot(*box);
    // An engraved caption needs both the GrayText colour and a white highlight in the text area.
    bool grey = false, white = false;
    for (int y = 0; y < 17; ++y)
        for (int x = textArea.left(); x <= textArea.right(); ++x) {
            grey = grey || img.pixel(x, y) == SystemColours::GrayText().rgb();
            white = white || img.pixel(x, y) == kWhite;
        }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(white);
    // The darkest pixel must stay above 3 * 100, so no black ink is left.
    EXPECT_GT(Darkest(img, textArea), 3 * 100); // nothing black
}

TEST_F(CheckBoxFixture, MouseClickAndSpaceToggleFireAndFocus)
{
    QSignalSpy clicked(box, &TNextCheckBox::OnClick);
    // (30, 8) lies on the caption. A click toggles the box, emits OnClick once and moves focus to
    // the box.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(30, 8));
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(box->hasFocus());

    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(box->Checked());
    EXPECT_EQ(clicked.count(), 2);

    // Pressed on the box, released elsewhere: no click.
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(30, 8));
    // Row 40 is outside the 17-row widget, so this release does not count as a click.
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_FALSE(box->Checked());
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(CheckBoxFixture, AcceleratorFocusesAndTogglesWithoutOnClick)
{
    QSignalSpy clicked(box, &TNextCheckBox::OnClick);
    ASSERT_TRUE(other->hasFocus());
    // The accelerator is sent to the dialog. It moves focus and toggles the box but emits no
    // OnClick.
    QTest::keyClick(dialog.get(), Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(box->hasFocus());
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(clicked.count(), 0);

    // A new caption moves the accelerator.
    box->setCaption(QStringLiteral("&Sound"));
    // After the new caption, Alt+D no longer reaches the box (it stays checked) and Alt+S toggles
    // it.
    QTest::keyClick(dialog.get(), Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(box->Checked());
    QTest::keyClick(dialog.get(), Qt::Key_S, Qt::AltModifier);
    EXPECT_FALSE(box->Checked());

    other->setFocus();
    box->setEnabled(false);
    // A disabled box neither toggles nor takes focus from its accelerator.
    QTest::keyClick(dialog.get(), Qt::Key_S, Qt::AltModifier);
    EXPECT_FALSE(box->Checked());
    EXPECT_TRUE(other->hasFocus());
}
