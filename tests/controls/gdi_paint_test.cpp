/*
 * Checks the GdiPaint helpers pixel by pixel. LinePixels is compared with hand-traced pixel lists.
 * Rectangle and Polyline paint onto a white RGB32 canvas that is then probed, and PointsToPixels
 * is checked on three point sizes. The helpers pts and canvas only build expected pixel lists and
 * blank images.
 */
#include "controls/GdiPaint.h"
#include "pixel_probe.h"
#include "qt_app.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<QPoint> pts(std::initializer_list<QPoint> l)
{
    return std::vector<QPoint>(l);
}

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

} // namespace

// Each case lists pixels in drawing order from the start point. A zero-length line yields none,
// and reversing a line (second and third cases) covers a different set, because the excluded end
// point moves.
TEST(GdiPaint, LinesLeaveOutTheirEndPoint)
{
    const struct {
        QPoint from, to;
        std::vector<QPoint> pixels;
    } cases[] = {
        {{2, 3}, {2, 3}, {}},
        {{1, 1}, {4, 1}, pts({{1, 1}, {2, 1}, {3, 1}})},
        {{4, 1}, {1, 1}, pts({{4, 1}, {3, 1}, {2, 1}})},
        {{0, 5}, {0, 2}, pts({{0, 5}, {0, 4}, {0, 3}})},
        {{9, 3}, {3, 9}, pts({{9, 3}, {8, 4}, {7, 5}, {6, 6}, {5, 7}, {4, 8}})},
        // Shallower than 45 degrees: one pixel per column, rows rounded.
        {{5, 7}, {1, 4}, pts({{5, 7}, {4, 6}, {3, 5}, {2, 5}})},
        {{0, 0}, {1, 3}, pts({{0, 0}, {0, 1}, {1, 2}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GdiPaint::LinePixels(c.from, c.to), c.pixels) << c.from.x() << "," << c.from.y();
}

TEST(GdiPaint, DrawnLinesAndRectanglesCoverExactlyTheirPixels)
{
    ensureQtApp();
    QImage img = canvas(12, 12);
    {
        // The painter lives in its own block so painting has finished before the pixels are read.
        QPainter p(&img);
        // The white probes at (6, 4) and (5, 5) show that the right and bottom arguments lie just
        // outside the painted area.
        GdiPaint::Rectangle(p, 1, 1, 6, 5, Qt::black, QColor(Qt::red));
        GdiPaint::Polyline(p, {{8, 10}, {11, 10}, {11, 6}}, Qt::blue);
    }
    const QRgb black = qRgb(0, 0, 0), red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    // Frame columns 1..5, rows 1..4.
    ExpectPixels(img, {
        {1, 1, black},
        {5, 4, black},
        {6, 4, white},
        {5, 5, white},
        {2, 2, red},
        {4, 3, red},
        // The corner is drawn once, by the second line; its end is left out.
        {8, 10, blue},
        {11, 10, blue},
        {11, 7, blue},
        {11, 6, white},
    });
}

// Points 8, 9 and 10 map to 11, 12 and 13 pixels, consistent with rounding points * 96 / 72
// (10.67, 12, 13.33).
TEST(GdiPaint, PointSizesAsOnA96DpiDisplay)
{
    EXPECT_EQ(GdiPaint::PointsToPixels(8), 11);
    EXPECT_EQ(GdiPaint::PointsToPixels(9), 12);
    EXPECT_EQ(GdiPaint::PointsToPixels(10), 13);
}
