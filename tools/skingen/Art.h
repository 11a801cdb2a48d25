#pragma once

#include "Glyphs.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

// Drawing helpers for skin pictures. Every picture is drawn anti-aliased
// over the colours it will really sit on, then cut with a hard mask: pixels
// outside the shape become pure magenta (the key colour), so no edge pixel
// is ever a blend with magenta.
namespace Art {

constexpr QRgb kKey = 0xFFFF00FF;

QImage canvas(int w, int h, QColor fill);

// Every pixel whose centre lies outside `shape` becomes magenta.
void hardCut(QImage& img, const QPainterPath& shape);

// A vertical gradient fill of `shape`.
void fillVertical(QImage& img, const QPainterPath& shape, QColor top, QColor bottom);

// The part of `src` at `area` (a button's place on its window background).
QImage crop(const QImage& src, const QRect& area);

// Draws `text` with a glyph set, one pixel per pattern cell scaled by
// `scale`, in `ink` with a vertical fade to `inkBottom`.
void drawPixelText(QImage& img, int x, int y, const std::string& text, const std::vector<GlyphPattern>& set,
                   int scale, QColor ink, QColor inkBottom, int spacing = 1);

QPainterPath roundedRect(const QRectF& r, qreal radius);

// Icons, drawn into a square box (about 16 to 20 pixels) in one colour.
enum class Icon { Connect, Disconnect, Check, Mail, Prev, Next, Reply, Delete, Close };
void drawIcon(QImage& img, Icon icon, const QRectF& box, QColor colour, qreal stroke);

// A mail envelope for the flag; `lit` adds the waiting-mail badge.
void drawEnvelope(QImage& img, const QRectF& box, QColor paper, QColor line, bool badge);
// The same on any paint device (the program icon is also written as SVG).
void drawEnvelope(QPainter& p, const QRectF& box, QColor paper, QColor line, bool badge);

// A round status light.
void drawLed(QImage& img, const QRectF& box, QColor colour, bool lit);

} // namespace Art
