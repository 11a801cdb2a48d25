/*
 * Scans the picture row by row, turns each stretch of pixels outside the key colour range into a
 * one-pixel-high rectangle, and builds the window region from those rectangles in one call; a
 * picture made only of key colour gives an outline with no runs, not nothing.
 */
#include "skin/RegionFromBitmap.h"

#include <algorithm>

std::optional<SkinOutline> RegionFromBitmap(const QImage& bitmap, QColor key, QColor tolerance)
{
    if (bitmap.isNull())
        return std::nullopt;
    // Converting to RGB32 makes each scanline an array of one QRgb per pixel, which the scan below
    // indexes directly; alpha plays no part in the test.
    const QImage work = bitmap.convertToFormat(QImage::Format_RGB32);
    if (work.isNull())
        return std::nullopt;

    const int lowR = key.red(), lowG = key.green(), lowB = key.blue();
    // With key (255, 0, 255) and tolerance (0, 8, 0), green 0..8 counts as transparent while red
    // and blue must match exactly.
    const int highR = std::min(255, lowR + tolerance.red());
    const int highG = std::min(255, lowG + tolerance.green());
    const int highB = std::min(255, lowB + tolerance.blue());
    const auto transparent = [&](QRgb p) {
        const int r = qRed(p), g = qGreen(p), b = qBlue(p);
        return r >= lowR && r <= highR && g >= lowG && g <= highG && b >= lowB && b <= highB;
    };

    SkinOutline out;
    const int W = work.width();
    const int H = work.height();
    for (int y = 0; y < H; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(work.constScanLine(y));
        int x = 0;
        while (x < W) {
            while (x < W && transparent(line[x]))
                ++x;
            if (x >= W)
                break;
            const int x0 = x;
            while (x < W && !transparent(line[x]))
                ++x;
            // QRect built from two points is inclusive, so the run ends at x - 1: in a row "key,
            // ink, ink, key" the run covers x 1..2.
            out.runs.emplace_back(QPoint(x0, y), QPoint(x - 1, y));
        }
    }
    // setRects builds the region in one pass from the y-x sorted runs,
    // instead of one union per rectangle.
    out.region.setRects(out.runs.data(), int(out.runs.size()));
    return out;
}
