/*
 * Renders TNextGrpBox in each of its styles inside a shown dialog that uses the dialog font. Each
 * shot from Shot is checked with exact pixel colours and with the ink boxes of captions and
 * comments. The fixture owns the dialog, which parents the box. hover sends enter and leave events
 * straight to the box. ProgramIconScope swaps the application window icon for the banner tests and
 * restores it when it goes out of scope. Button behaviour is checked through isHovered, isPressed
 * and the OnClick signal, while ShownCaption is tested on its own without a widget.
 */
#include "controls/DialogFont.h"
#include "controls/SystemColours.h"
#include "controls/TNextGrpBox.h"
#include "pixel_probe.h"
#include "qt_app.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Colours the probes expect. kFace is where the box leaves its face unpainted, kShadow the etched
// frame's outer line, and kGray the button grip.
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kFace = qRgb(240, 240, 240);
const QRgb kShadow = qRgb(160, 160, 160);
const QRgb kGray = qRgb(128, 128, 128);

// A pixel counts as ink when its channel sum is below 360, that of a grey of 120 per channel, so
// pale anti-aliased edges are ignored.
bool IsDark(QRgb c)
{
    return qRed(c) + qGreen(c) + qBlue(c) < 3 * 120;
}

struct GrpBoxFixture : ::testing::Test {
    std::unique_ptr<QWidget> dialog;
    TNextGrpBox* box = nullptr;

    void SetUp() override
    {
        ensureQtApp();
        // The dialog is the box's Qt parent, so destroying dialog at teardown also deletes box.
        dialog = std::make_unique<QWidget>();
        // The box takes this font from its parent, so textHeight measures the font the caption is
        // drawn in.
        dialog->setFont(DialogFont());
        dialog->resize(420, 400);
        box = new TNextGrpBox(dialog.get());
        dialog->show();
    }

    // Line height of the box's font; the etched frame's top line sits at half of it.
    int textHeight() const { return QFontMetrics(box->font()).height(); }

    void hover(bool on)
    {
        if (on) {
            // The event is sent straight to the box rather than by moving the real pointer, so
            // hover changes without the window system's pointer.
            QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(box, &e);
        } else {
            QEvent e(QEvent::Leave);
            QApplication::sendEvent(box, &e);
        }
    }
};

// The program icon for the banner tests: one solid colour per size.
struct ProgramIconScope {
    // A member initializer runs before the constructor body, so saved holds the icon that was set
    // before and the destructor can restore it.
    QIcon saved = QGuiApplication::windowIcon();
    explicit ProgramIconScope(std::initializer_list<int> sizes)
    {
        QIcon icon;
        // Every size gets the same solid red, so counting red pixels in a shot tells which image
        // size was drawn.
        for (int s : sizes) {
            QPixmap pm(s, s);
            pm.fill(QColor(200, 0, 0));
            icon.addPixmap(pm);
        }
        QGuiApplication::setWindowIcon(icon);
    }
    ~ProgramIconScope() { QGuiApplication::setWindowIcon(saved); }
};

// Counts exact matches over the whole image; it is used to measure the drawn icon's area, for
// example 48 * 48.
int CountColour(const QImage& img, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

} // namespace

TEST_F(GrpBoxFixture, GroupCaptionInterruptsTheEtchedFrameCentred)
{
    box->setGeometry(0, 0, 240, 80);
    box->setCaption(QString::fromUtf8("網際網路連線"));
    const QRgb back = qRgb(200, 230, 255);
    box->setColor(QColor(back));
    const QImage img = Shot(*box);
    // mid is the row of the frame's top line, half the text height rounded down by integer
    // division.
    const int W = 240, H = 80, mid = textHeight() / 2;

    // Shadow frame (0, h/2)-(W-1, H-1), highlight frame one pixel further in.
    ExpectPixels(img, {
        {0, mid, kShadow},
        {0, H - 2, kShadow},
        {W - 2, H - 2, kShadow},
        {1, mid + 1, kWhite},
        {W - 1, H - 1, kWhite},
        {W - 1, mid, kFace},
        {0, H - 1, kFace},
        {20, 50, kFace},
        {0, mid - 1, kFace},
    });

    // The caption's opaque cell covers the top line in the middle.
    int first = -1, last = -1;
    // Scans the top line for pixels that are not shadow, stopping before column W - 1, which is
    // face. The run from first to last is the caption's cell.
    for (int x = 0; x < W - 1; ++x)
        if (img.pixel(x, mid) != kShadow) {
            if (first < 0)
                first = x;
            last = x;
        }
    // The cell must start well inside the frame, not at its left edge.
    ASSERT_GT(first, 10);
    // W - 2 - last is the gap between the cell and the shadow's right column at W - 2. Gaps within
    // 2 pixels of each other mean the cell is centred.
    EXPECT_LE(std::abs(first - (W - 2 - last)), 2);
    // The cell is filled with the box colour from row 0 down to textHeight() - 1, so it is opaque
    // over the frame line.
    EXPECT_EQ(img.pixel(first, 0), back);
    EXPECT_EQ(img.pixel(last, textHeight() - 1), back);

    // One blank before the caption; " : " after it, whose colon is ink.
    const QFontMetrics fm(box->font());
    const int blank = fm.horizontalAdvance(QStringLiteral(" "));
    // Ink should start about one blank after first, for the shown caption's leading space; the
    // tolerance of -1 to +2 allows for glyph side bearings.
    const QRect ink = InkBox(img, QRect(first, 0, last - first + 1, textHeight()), IsDark);
    EXPECT_GE(ink.left(), first + blank - 1);
    EXPECT_LE(ink.left(), first + blank + 2);
    // tail is the width of the closing " : "; its colon must leave ink inside that last stretch of
    // the cell.
    const int tail = fm.horizontalAdvance(QStringLiteral(" : "));
    EXPECT_FALSE(InkBox(img, QRect(last + 1 - tail, 0, tail, textHeight()), IsDark).isEmpty());
    EXPECT_GE(last - ink.right(), blank - 1);
}

TEST_F(GrpBoxFixture, FlatAndSquareBoxes)
{
    box->setGeometry(0, 0, 120, 60);
    box->setCaption(QStringLiteral("MM"));
    const QRgb back = qRgb(250, 240, 200);
    box->setColor(QColor(back));
    // cbFlat draws a black one-pixel border and a white caption band across the top, with the box
    // colour below the band.
    box->setStyle(TNextGrpBox::cbFlat);
    QImage img = Shot(*box);
    ExpectPixels(img, {
        {0, 0, kBlack},
        {119, 59, kBlack},
        {1, 1, kWhite},  // band rows 1..18
        {118, 18, kWhite},
        {1, 19, back},
        {60, 40, back},
    });
    // InkBox with a colour bounds the pixels that differ from it. Ink from row 3 down leaves a
    // margin under the border, and equal side gaps show the caption is centred.
    QRect ink = InkBox(img, QRect(1, 1, 118, 18), kWhite); // transparent caption on the band
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.top(), 3);
    EXPECT_LE(std::abs(ink.left() - (119 - ink.right())), 2);

    // cbSquare keeps the black border, fills the whole inside with the box colour and centres the
    // caption both ways. The vertical tolerance of 4 allows for the font's ascent and descent.
    box->setStyle(TNextGrpBox::cbSquare);
    img = Shot(*box);
    ExpectPixels(img, {
        {0, 30, kBlack},
        {119, 30, kBlack},
        {60, 5, back},
    });
    ink = InkBox(img, QRect(1, 1, 118, 58), back);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(std::abs(ink.left() - (119 - ink.right())), 2);
    EXPECT_LE(std::abs(ink.top() - (59 - ink.bottom())), 4);
}

TEST_F(GrpBoxFixture, FlatButtonFaces)
{
    box->setGeometry(0, 0, 90, 24);
    box->setStyle(TNextGrpBox::cbBtn);
    box->setCaption(QString::fromUtf8("加入 ..."));
    // Cases are plain, hovered, and hovered and pressed. The pressed case must stay last, because
    // the press is only released after the loop.
    const struct {
        bool hover, press;
        QRgb border, fill;
    } cases[] = {
        {false, false, kFace, kWhite},
        {true, false, kBlack, kWhite},
        {true, true, kBlack, kFace},
    };
    for (const auto& c : cases) {
        hover(c.hover);
        if (c.press)
            QTest::mousePress(box, Qt::LeftButton, {}, QPoint(40, 12));
        // These state checks run before the pixel checks, so a wrong state is reported as such
        // rather than as colour mismatches.
        ASSERT_EQ(box->isHovered(), c.hover);
        ASSERT_EQ(box->isPressed(), c.press);
        const QImage img = Shot(*box);
        EXPECT_EQ(img.pixel(0, 0), c.border) << c.hover << c.press;
        ExpectPixels(img, {
            {89, 23, c.border},
            {80, 3, c.fill},
            // Grip: columns 4 and 5 on rows 5, 7, ... below H - 5.
            {4, 5, kGray},
            {5, 17, kGray},
            {6, 5, c.fill},
            {4, 6, c.fill},
            {4, 19, c.fill},
        });
        // Caption from x = 10, vertically centred.
        const QRect ink = InkBox(img, QRect(7, 1, 70, 22), c.fill);
        ASSERT_FALSE(ink.isEmpty());
        // The search starts at x = 7, right of the grip columns 4 and 5, so the grip's grey is not
        // taken for caption ink.
        EXPECT_GE(ink.left(), 10);
        EXPECT_LE(ink.left(), 12);
        EXPECT_LE(std::abs(ink.top() - (23 - ink.bottom())), 4);
    }
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(40, 12));
}

TEST_F(GrpBoxFixture, FlatButtonSwatchAndDisabledCaption)
{
    box->setGeometry(0, 0, 90, 24);
    box->setStyle(TNextGrpBox::cbBtn);
    box->setCaption(QString::fromUtf8("顏色"));
    QImage img = Shot(*box);
    EXPECT_EQ(img.pixel(77, 5), kWhite); // no swatch in button face
    // Darkest, compared here with channel sums such as 3 * 60, finds the darkest pixel. The
    // enabled caption must be dark, though not pure black.
    EXPECT_GT(Darkest(img, QRect(10, 2, 50, 20)), 0);
    EXPECT_LT(Darkest(img, QRect(10, 2, 50, 20)), 3 * 60);

    const QRgb swatch = qRgb(0, 128, 255);
    // setColor adds a swatch, and disabling the box at the same time checks that the swatch still
    // shows while the caption turns grey.
    box->setColor(QColor(swatch));
    box->setEnabled(false);
    img = Shot(*box);
    // The swatch's black frame ends at column 86 and row 18, and a white line follows it at column
    // 87 and row 19.
    ExpectPixels(img, {
        {77, 5, kBlack},  // (W - 13, 5)-(W - 3, H - 5)
        {86, 18, kBlack},
        {87, 18, kWhite},
        {86, 19, kWhite},
        {82, 12, swatch},
    });
    EXPECT_FALSE(InkBox(img, QRect(10, 2, 50, 20), kWhite).isEmpty());
    // Every caption pixel has a channel sum of at least 384, so the disabled caption is mid grey
    // or lighter.
    EXPECT_GE(Darkest(img, QRect(10, 2, 50, 20)), 3 * 128); // grey caption
}

TEST_F(GrpBoxFixture, ButtonShowsPressedOnlyForAPlainLeftPressButAlwaysClicks)
{
    box->setGeometry(0, 0, 90, 24);
    box->setStyle(TNextGrpBox::cbBtn);
    QSignalSpy clicked(box, &TNextGrpBox::OnClick);
    // Shift or Control presses still click on release but do not show pressed. Each case is a full
    // press and release, so the count grows by one per case.
    const struct {
        Qt::KeyboardModifiers modifiers;
        bool pressed;
    } cases[] = {
        {Qt::NoModifier, true},
        {Qt::ShiftModifier, false},
        {Qt::ControlModifier, false},
    };
    int clicks = 0;
    for (const auto& c : cases) {
        QTest::mousePress(box, Qt::LeftButton, c.modifiers, QPoint(20, 10));
        EXPECT_EQ(box->isPressed(), c.pressed) << c.modifiers;
        QTest::mouseRelease(box, Qt::LeftButton, c.modifiers, QPoint(20, 10));
        EXPECT_FALSE(box->isPressed());
        EXPECT_EQ(clicked.count(), ++clicks);
    }
    // Released outside, or with the right button: no click.
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(20, 10));
    // x = 200 is outside the 90-pixel-wide box, so this release emits no click, nor does the right
    // click after it.
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(200, 10));
    QTest::mouseClick(box, Qt::RightButton, {}, QPoint(20, 10));
    EXPECT_EQ(clicked.count(), clicks);

    // Leaving drops the pressed look.
    hover(true);
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(20, 10));
    // Leaving while the button is held clears both pressed and hovered, so the button is not left
    // drawn down.
    hover(false);
    EXPECT_FALSE(box->isPressed());
    EXPECT_FALSE(box->isHovered());

    // Every style clicks; only cbBtn keeps hover and pressed state.
    box->setStyle(TNextGrpBox::cbNext);
    hover(true);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clicked.count(), clicks + 1);
    EXPECT_FALSE(box->isHovered());
}

TEST_F(GrpBoxFixture, VerticalAndHorizontalBanners)
{
    // The icon offers 16, 32 and 48 pixel images. A red count of exactly 48 * 48 shows that only
    // the 48-pixel one is drawn.
    ProgramIconScope icon({16, 32, 48});
    const QRgb red = qRgb(200, 0, 0);
    box->setStyle(TNextGrpBox::cbTop);
    box->setCaption(QString::fromUtf8("組態"));
    box->setComment(QString::fromUtf8("Mirla 組態"));

    // A tall, narrow geometry gives the vertical banner: the icon at the top left, then the
    // caption, a rule and the comment box.
    box->setGeometry(0, 0, 100, 343);
    const QImage v = Shot(*box);
    ExpectPixels(v, {
        {99, 342, kFace},
        {4, 4, red},  // icon 48 x 48 at (4, 4)
        {51, 51, red},
        {52, 51, kFace},
    });
    EXPECT_EQ(CountColour(v, red), 48 * 48);
    // A rule under the caption from x = 5 to W - 6.
    ExpectPixels(v, {
        {5, 90, kBlack},
        {94, 90, kBlack},
        {4, 90, kFace},
        {95, 90, kFace},
    });
    // Comment in a pale yellow box below it.
    QFont small(box->font().family());
    // The comment uses an 11-pixel font of the same family; its box's bottom edge is the text top
    // at row 102 plus that font's line height, minus one.
    small.setPixelSize(11);
    const int commentBottom = 102 + QFontMetrics(small).height() - 1;
    const QRgb pale = qRgb(255, 255, 225), edge = qRgb(211, 211, 211);
    ExpectPixels(v, {
        {5, 100, edge},
        {94, commentBottom, edge},
        {95, commentBottom, kFace},
        {93, 101, pale},
    });
    // Rows 56 to 89, between the icon and the rule, hold the caption.
    const QRect vCaption = InkBox(v, QRect(0, 56, 100, 34), kFace);
    const QRect vComment = InkBox(v, QRect(6, 101, 88, commentBottom - 101), pale);
    ASSERT_FALSE(vCaption.isEmpty());
    ASSERT_FALSE(vComment.isEmpty());
    EXPECT_GE(vCaption.left(), 5);
    EXPECT_LE(vCaption.left(), 7);
    EXPECT_GE(vCaption.top(), 70);
    EXPECT_GE(vComment.left(), 9);

    // A wide, short geometry gives the horizontal banner: a white background, no pale comment box,
    // the icon at the right, and the caption above the comment at the left.
    box->setGeometry(0, 200, 370, 52);
    const QImage h = Shot(*box);
    EXPECT_EQ(h.pixel(0, 51), kWhite);
    EXPECT_EQ(CountColour(h, pale), 0);
    EXPECT_EQ(h.pixel(319, 1), red); // at (W - 51, 1), whatever the banner's place
    // 366 = 319 + 47 and 48 = 1 + 47, the icon's last column and row.
    EXPECT_EQ(h.pixel(366, 48), red);
    EXPECT_EQ(CountColour(h, red), 48 * 48);
    const QRect hCaption = InkBox(h, QRect(0, 0, 200, 24), kWhite);
    const QRect hComment = InkBox(h, QRect(0, 24, 300, 28), kWhite);
    ASSERT_FALSE(hCaption.isEmpty());
    ASSERT_FALSE(hComment.isEmpty());
    EXPECT_GE(hCaption.left(), 9);
    EXPECT_LE(hCaption.left(), 11);
    EXPECT_GE(hCaption.top(), 5); // emboldening grows the glyphs by a row
    // The comment starts about 31 pixels in, further right than the caption at about 10.
    EXPECT_GE(hComment.left(), 30);
    EXPECT_LE(hComment.left(), 32);
    EXPECT_GE(hComment.top(), 27);
    // Caption at 10 points in the horizontal banner, 8 in the vertical one.
    EXPECT_GT(hCaption.height(), vCaption.height());
    EXPECT_GT(hCaption.width(), vCaption.width());
    EXPECT_LT(Darkest(h, hCaption), 3 * 60);
}

TEST_F(GrpBoxFixture, BannerIconNeedsA48PixelImageAndShowIcon)
{
    const QRgb red = qRgb(200, 0, 0);
    box->setStyle(TNextGrpBox::cbTop);
    box->setGeometry(0, 0, 100, 343);
    {
        ProgramIconScope icon({16, 32, 64});
        // BannerIcon takes the icon and a device pixel ratio. With only 16, 32 and 64 pixel images
        // it returns a null pixmap and nothing red is drawn, so the 64-pixel image is not scaled
        // down.
        EXPECT_TRUE(TNextGrpBox::BannerIcon(QGuiApplication::windowIcon(), 1.0).isNull());
        EXPECT_EQ(CountColour(Shot(*box), red), 0);
    }
    ProgramIconScope icon({48});
    // With the same 48-pixel icon set, setShowIcon alone decides whether it is drawn.
    box->setShowIcon(false);
    EXPECT_EQ(CountColour(Shot(*box), red), 0);
    box->setShowIcon(true);
    EXPECT_EQ(CountColour(Shot(*box), red), 48 * 48);
}

// The etched box closes its caption with " : " unless the caption already
// ends with a colon: a caption written with its own colon shows one.
TEST(GrpBoxCaption, OneColonAfterTheCaption)
{
    // A leading blank is always added. Only the last character decides the colon: "a : b" gains a
    // second one and a fullwidth colon counts. A caption that ends with a colon gains just a
    // trailing blank, and an empty caption becomes a blank plus " : ".
    const std::pair<const char*, const char*> cases[] = {
        {"網際網路連線", " 網際網路連線 : "},
        {"只過濾 POP3 伺服器 :", " 只過濾 POP3 伺服器 : "},
        {"簽名 (Mirla 郵件用) :", " 簽名 (Mirla 郵件用) : "},
        {"Server:", " Server: "},
        {"時間：", " 時間： "},
        {"a : b", " a : b : "},
        {"", "  : "},
    };
    for (const auto& [caption, shown] : cases)
        EXPECT_EQ(TNextGrpBox::ShownCaption(QString::fromUtf8(caption)), QString::fromUtf8(shown)) << caption;
}
