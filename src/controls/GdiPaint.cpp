/*
 * QPainter drawing helpers that set exact pixels: lines and rectangle edges are one-pixel fills
 * that leave out the end point, right column and bottom row, text is placed by its top-left
 * corner, and "&" captions draw their marked character underlined.
 */
#include "controls/GdiPaint.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstdlib>

namespace GdiPaint {

std::vector<QPoint> LinePixels(QPoint from, QPoint to)
{
    const int dx = to.x() - from.x(), dy = to.y() - from.y();
    // Equal points give n = 0: the list stays empty and the loop never divides by zero.
    const int n = std::max(std::abs(dx), std::abs(dy));
    std::vector<QPoint> pixels;
    pixels.reserve(n);
    // Along the longer axis one pixel per step; the other coordinate is
    // rounded, halves away from the start.
    const auto along = [n](int start, int delta, int i) {
        // Adding n adds half a pixel before the division: from (0,0) to (4,2), n = 4, i = 1 gives
        // x = 12/8 = 1 and y = 8/8 = 1, so the pixels are (0,0), (1,1), (2,1), (3,2).
        const int num = 2 * std::abs(delta) * i + n;
        const int off = num / (2 * n);
        return start + (delta < 0 ? -off : off);
    };
    for (int i = 0; i < n; ++i)
        pixels.emplace_back(along(from.x(), dx, i), along(from.y(), dy, i));
    return pixels;
}

void FillRect(QPainter& p, int l, int t, int r, int b, const QColor& colour)
{
    if (r > l && b > t)
        p.fillRect(QRect(l, t, r - l, b - t), colour);
}

void Line(QPainter& p, QPoint from, QPoint to, const QColor& colour)
{
    // Straight lines are filled as one strip; whichever way they run, the end point stays undrawn,
    // as on diagonals.
    if (from.y() == to.y()) {
        if (from.x() < to.x())
            FillRect(p, from.x(), from.y(), to.x(), from.y() + 1, colour);
        else
            FillRect(p, to.x() + 1, from.y(), from.x() + 1, from.y() + 1, colour);
        return;
    }
    if (from.x() == to.x()) {
        if (from.y() < to.y())
            FillRect(p, from.x(), from.y(), from.x() + 1, to.y(), colour);
        else
            FillRect(p, from.x(), to.y() + 1, from.x() + 1, from.y() + 1, colour);
        return;
    }
    for (const QPoint& px : LinePixels(from, to))
        p.fillRect(QRect(px, QSize(1, 1)), colour);
}

void Polyline(QPainter& p, std::initializer_list<QPoint> points, const QColor& colour)
{
    const QPoint* prev = nullptr;
    for (const QPoint& pt : points) {
        if (prev)
            Line(p, *prev, pt, colour);
        // Each segment leaves its end undrawn, and the next segment's start covers it; only the
        // list's last point stays undrawn.
        prev = &pt;
    }
}

void Rectangle(QPainter& p, int l, int t, int r, int b, const QColor& pen, std::optional<QColor> brush)
{
    if (r <= l || b <= t)
        return;
    // The brush fills one pixel inside each edge, so the border keeps the pen colour.
    if (brush)
        FillRect(p, l + 1, t + 1, r - 1, b - 1, *brush);
    FillRect(p, l, t, r, t + 1, pen);
    FillRect(p, l, b - 1, r, b, pen);
    FillRect(p, l, t, l + 1, b, pen);
    FillRect(p, r - 1, t, r, b, pen);
}

void FocusRect(QPainter& p, const QRect& rect, const QColor& background)
{
    if (rect.isEmpty())
        return;
    // The dots take the background's inverse colour: a white background gives black dots.
    const QColor ink(255 - background.red(), 255 - background.green(), 255 - background.blue());
    const auto dot = [&](int x, int y) {
        // Dots fall where x + y is even, a checkerboard, so the dots of the sides meet at the
        // corners.
        if ((x + y) % 2 == 0)
            p.fillRect(QRect(x, y, 1, 1), ink);
    };
    // QRect's right() and bottom() are inclusive, so the outline covers the last column and row;
    // the side loop skips the corners already dotted.
    for (int x = rect.left(); x <= rect.right(); ++x) {
        dot(x, rect.top());
        dot(x, rect.bottom());
    }
    for (int y = rect.top() + 1; y < rect.bottom(); ++y) {
        dot(rect.left(), y);
        dot(rect.right(), y);
    }
}

QSize TextExtent(const QFont& font, const QString& text)
{
    const QFontMetrics fm(font);
    return QSize(fm.horizontalAdvance(text), fm.height());
}

void TextOut(QPainter& p, int x, int y, const QString& text, const QColor& colour, std::optional<QColor> background)
{
    // y is the text's top: the baseline goes ascent pixels lower, and the background covers the
    // advance width by the font height.
    const QFontMetrics fm(p.font());
    if (background)
        p.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), *background);
    p.setPen(colour);
    p.drawText(QPoint(x, y + fm.ascent()), text);
}

PrefixText ParsePrefix(const QString& caption)
{
    PrefixText out;
    out.shown.reserve(caption.size());
    // "&&" gives a literal "&", a single "&" marks the next character (only the first counts), and
    // a trailing "&" is dropped: "Save && E&xit" gives "Save & Exit", underlined 8.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (++i == caption.size())
                break;
            if (caption[i] != QLatin1Char('&') && out.underlined < 0)
                out.underlined = int(out.shown.size());
        }
        out.shown += caption[i];
    }
    return out;
}

void PrefixTextOut(QPainter& p, const QRect& rect, const QString& caption, const QColor& colour)
{
    if (rect.isEmpty())
        return;
    const PrefixText text = ParsePrefix(caption);
    const QFontMetrics fm(p.font());
    // Left-aligned, centred vertically, and clipped to rect.
    const int x = rect.left(), y = rect.top() + (rect.height() - fm.height()) / 2;
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    TextOut(p, x, y, text.shown, colour);
    if (text.underlined >= 0) {
        const int from = x + fm.horizontalAdvance(text.shown.left(text.underlined));
        const int width = fm.horizontalAdvance(text.shown.mid(text.underlined, 1));
        // The underline lies one pixel below the baseline, but never below the rect's last row.
        const int row = std::min(y + fm.ascent() + 1, rect.bottom());
        p.fillRect(QRect(from, row, width, 1), colour);
    }
    p.restore();
}

int PointsToPixels(int points)
{
    // Converts at 96 pixels per inch, adding half a step before the division: 10 pt gives (960 +
    // 36) / 72 = 13 px.
    return (points * 96 + 36) / 72;
}

} // namespace GdiPaint
