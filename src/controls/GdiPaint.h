#pragma once

#include <QColor>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QString>

#include <initializer_list>
#include <optional>
#include <vector>

// Drawing under the rules the styled controls' looks were designed with:
// a rectangle (l, t)-(r, b) covers columns l..r-1 and rows t..b-1, a line
// leaves out its end point, and text is placed by the top-left corner of
// its cell. Everything is filled as whole logical pixels, so a scaled
// display doubles the pixels instead of thinning or blurring the lines.
namespace GdiPaint {

// The pixels of the line from `from` to `to`, end point left out, in
// drawing order.
std::vector<QPoint> LinePixels(QPoint from, QPoint to);

void FillRect(QPainter& p, int l, int t, int r, int b, const QColor& colour);
void Line(QPainter& p, QPoint from, QPoint to, const QColor& colour);
// Connected lines; each leaves out its end point, which the next one draws.
void Polyline(QPainter& p, std::initializer_list<QPoint> points, const QColor& colour);
// A one-pixel frame in `pen` around (l, t)-(r, b), filled with `brush`.
void Rectangle(QPainter& p, int l, int t, int r, int b, const QColor& pen,
               std::optional<QColor> brush = std::nullopt);
// Every other pixel of the frame around `rect`, in the inverse of
// `background`, the way a focus rectangle shows on a plain background.
void FocusRect(QPainter& p, const QRect& rect, const QColor& background);

// The text's cell: its advance width and the font's height.
QSize TextExtent(const QFont& font, const QString& text);
// `text` on one line with the top-left of its cell at (x, y); with a
// background the cell is filled first (an opaque text).
void TextOut(QPainter& p, int x, int y, const QString& text, const QColor& colour,
             std::optional<QColor> background = std::nullopt);

// A caption whose "&" marks the accelerator: the text shown ("&&" shows
// one "&") and the position in it of the underlined character, or -1.
struct PrefixText {
    QString shown;
    int underlined = -1;
};
PrefixText ParsePrefix(const QString& caption);

// The caption on one line, left-aligned and vertically centred in `rect`,
// clipped to it, with its accelerator underlined one row below the
// baseline. Drawn by hand: the toolkit puts that underline two rows lower,
// outside a 14-pixel check box with the dialog font.
void PrefixTextOut(QPainter& p, const QRect& rect, const QString& caption, const QColor& colour);

// A font size in points as a pixel height on the 96-dpi display the looks
// were drawn for (8 points are 11 pixels).
int PointsToPixels(int points);

} // namespace GdiPaint
