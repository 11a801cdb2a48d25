/*
 * Paints single menu items with DrawMenuItem into a white 150 x 22 image and checks the layout.
 * This covers the gutter through column 19, the text area from column 20, the selection fill and
 * frame, the disabled grey, the check mark and the separator line. inkCount counts pixels that
 * differ from a background colour and can report the darkest channel sum among them. A default
 * item's boldness is judged by its having more ink than the same caption drawn regular.
 */
#include "controls/MenuItemPainter.h"
#include "pixel_probe.h"
#include "qt_app.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

struct MenuFixture : ::testing::Test {
    // The Qt application is created once for the whole suite, before any test paints text.
    static void SetUpTestSuite() { ensureQtApp(); }

    QImage draw(const MenuItemLook& item, bool selected)
    {
        QImage img(150, 22, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        // The item rectangle covers the whole image, so probes at columns 0 and 149 fall on the
        // item's own edges.
        DrawMenuItem(p, item, QRect(0, 0, 150, 22), selected);
        return img;
    }

    static int inkCount(const QImage& img, QRect area, QRgb background, int* darkest = nullptr)
    {
        int n = 0, dark = 255 * 3;
        // Both loops include right() and bottom(), which QRect places at left + width - 1 and top
        // + height - 1. If no ink is found, darkest stays 765.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = img.pixel(x, y);
                if (p != background) {
                    ++n;
                    dark = std::min(dark, qRed(p) + qGreen(p) + qBlue(p));
                }
            }
        if (darkest)
            *darkest = dark;
        return n;
    }
};

} // namespace

TEST_F(MenuFixture, PlainItemHasGutterTextAreaAndBlackCaption)
{
    MenuItemLook item;
    item.caption = QStringLiteral("&Exit");
    const QImage img = draw(item, false);
    ExpectPixelColours(img, {
        {5, 1, MenuColours::Gutter()},
        {19, 21, MenuColours::Gutter()},
        {20, 0, MenuColours::TextBackground()},
        {149, 21, MenuColours::TextBackground()},
    });
    int darkest = 0;
    // More than 10 ink pixels, the darkest with a channel sum under 150, means a dark caption was
    // drawn in the text area.
    EXPECT_GT(inkCount(img, QRect(20, 0, 130, 22), MenuColours::TextBackground().rgb(), &darkest), 10);
    EXPECT_LT(darkest, 150);
}

TEST_F(MenuFixture, SelectedItemIsFilledAndFramed)
{
    MenuItemLook item;
    item.caption = QStringLiteral("Skins");
    const QImage img = draw(item, true);
    // The frame runs from column 1 to column 148. Column 0 keeps the gutter colour and column 149
    // the fill.
    ExpectPixelColours(img, {
        {0, 5, MenuColours::Gutter()},  // left of the frame
        {1, 0, MenuColours::SelectedFrame()},
        {148, 21, MenuColours::SelectedFrame()},
        {149, 5, MenuColours::SelectedFill()},  // right of the frame
        {10, 5, MenuColours::SelectedFill()},
    });
}

TEST_F(MenuFixture, DisabledCaptionIsGreyEvenWhenSelected)
{
    MenuItemLook item;
    item.caption = QStringLiteral("Hide");
    item.enabled = false;
    for (bool selected : {false, true}) {
        const QImage img = draw(item, selected);
        const QRgb bg = (selected ? MenuColours::SelectedFill() : MenuColours::TextBackground()).rgb();
        int darkest = 0;
        // The area starts at column 24, clear of the gutter, and 3 * 110 is a grey of 110 per
        // channel.
        EXPECT_GT(inkCount(img, QRect(24, 2, 100, 18), bg, &darkest), 10);
        EXPECT_GE(darkest, 3 * 110) << "selected " << selected; // nothing near black
    }
}

TEST_F(MenuFixture, CheckedItemShowsTheFramedMark)
{
    MenuItemLook item;
    item.caption = QStringLiteral("On top");
    item.checked = true;
    const QImage img = draw(item, false);
    const QColor black(0, 0, 0);
    // The black probes trace the frame and the mark's two strokes, whose ends at (10, 11) and (5,
    // 8) stay gutter.
    ExpectPixelColours(img, {
        {3, 3, black},  // frame corner
        {16, 18, black},  // (G.right - 3 - 1, G.bottom - 3 - 1)
        {17, 18, MenuColours::Gutter()},
        {7, 8, black},  // the mark's strokes
        {9, 10, black},
        {12, 7, black},
        {10, 11, MenuColours::Gutter()},  // end points are not drawn
        {5, 8, MenuColours::Gutter()},
    });
}

TEST_F(MenuFixture, SeparatorDrawsOnlyItsLine)
{
    MenuItemLook item;
    item.separator = true;
    item.caption = QStringLiteral("ignored");
    const QImage img = draw(item, false);
    ExpectPixelColours(img, {
        {27, 11, MenuColours::Separator()},
        {149, 11, MenuColours::Separator()},
        {26, 11, MenuColours::TextBackground()},
    });
    // No ink above or below row 11 shows that the separator's caption is not drawn.
    EXPECT_EQ(inkCount(img, QRect(20, 0, 130, 11), MenuColours::TextBackground().rgb()), 0);
    EXPECT_EQ(inkCount(img, QRect(20, 12, 130, 10), MenuColours::TextBackground().rgb()), 0);
}

TEST_F(MenuFixture, DefaultItemIsBold)
{
    MenuItemLook item;
    item.caption = QStringLiteral("Options");
    const int regular = inkCount(draw(item, false), QRect(20, 0, 130, 22), MenuColours::TextBackground().rgb());
    item.isDefault = true;
    const int bold = inkCount(draw(item, false), QRect(20, 0, 130, 22), MenuColours::TextBackground().rgb());
    // Boldness is judged by the amount of ink rather than by the font's weight.
    EXPECT_GT(bold, regular);
}
