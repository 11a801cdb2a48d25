/*
 * Builds the bitmap art for skins with Qt: flat RGB32 canvases, gradient-filled shapes, pixel-font
 * text, line icons, an envelope and an LED. Each drawing helper opens its own QPainter on the
 * image it is given and paints with antialiasing, so several calls can layer onto one canvas.
 * hardCut then replaces every pixel whose centre lies outside a path with kKey, leaving a
 * hard-edged shape. It and drawPixelText write pixels directly, and canvas and crop both produce
 * Format_RGB32 images, the 32-bit layout hardCut's scanline cast needs.
 */
#include "Art.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace Art {

QImage canvas(int w, int h, QColor fill)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// Each pixel is tested at its centre, so a pixel counts as inside only if the path covers its
// midpoint; antialiased fringe painted earlier outside the path is overwritten with kKey.
void hardCut(QImage& img, const QPainterPath& shape)
{
    for (int y = 0; y < img.height(); ++y) {
        // The row is read as QRgb words, which holds only for 32-bit formats such as the RGB32
        // made by canvas and crop.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (!shape.contains(QPointF(x + 0.5, y + 0.5)))
                line[x] = kKey;
    }
}

void fillVertical(QImage& img, const QPainterPath& shape, QColor top, QColor bottom)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient spans the shape's own bounding box, so top and bottom land on the shape's edges
    // whatever its position in the image.
    const QRectF b = shape.boundingRect();
    QLinearGradient g(b.topLeft(), b.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillPath(shape, g);
}

QImage crop(const QImage& src, const QRect& area)
{
    // Converting gives a crop the same RGB32 layout as a canvas, whatever the source format.
    return src.copy(area).convertToFormat(QImage::Format_RGB32);
}

static QColor mix(QColor a, QColor b, double t)
{
    return QColor(int(std::lround(a.red() + (b.red() - a.red()) * t)),
                  int(std::lround(a.green() + (b.green() - a.green()) * t)),
                  int(std::lround(a.blue() + (b.blue() - a.blue()) * t)));
}

void drawPixelText(QImage& img, int x, int y, const std::string& text, const std::vector<GlyphPattern>& set,
                   int scale, QColor ink, QColor inkBottom, int spacing)
{
    // cx is the left edge of the current glyph cell in image pixels.
    int cx = x;
    for (char c : text) {
        const GlyphPattern* g = FindGlyph(set, c);
        // A character missing from the set draws nothing but still advances by the width of the
        // set's first glyph, so the set must not be empty. Width comes from the first row, so all
        // rows of a glyph are taken to be that long.
        const int w = g ? int(g->rows[0].size()) : int(set.front().rows[0].size());
        if (g) {
            const int h = int(g->rows.size());
            for (int r = 0; r < h; ++r) {
                // Each row gets one colour, graded from ink at the top row to inkBottom at the
                // last. With 5 rows, row 2 is halfway; a one-row glyph uses ink alone.
                const QColor col = mix(ink, inkBottom, h > 1 ? double(r) / (h - 1) : 0.0);
                for (int k = 0; k < w; ++k)
                    if (g->rows[r][k] == '#')
                        for (int sy = 0; sy < scale; ++sy)
                            for (int sx = 0; sx < scale; ++sx) {
                                const int px = cx + k * scale + sx, py = y + r * scale + sy;
                                // Blocks that fall partly off the image are clipped pixel by pixel
                                // rather than rejected whole.
                                if (px >= 0 && py >= 0 && px < img.width() && py < img.height())
                                    img.setPixel(px, py, col.rgb());
                            }
            }
        }
        // Advance is scaled along with the glyph: width 5, spacing 1, scale 2 moves 12 pixels.
        cx += (w + spacing) * scale;
    }
}

QPainterPath roundedRect(const QRectF& r, qreal radius)
{
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

void drawIcon(QImage& img, Icon icon, const QRectF& box, QColor colour, qreal stroke)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // All coordinates are fractions of the box width, so the box is treated as a square and its
    // height is ignored.
    const qreal s = box.width();
    const QPointF o = box.topLeft();
    // P maps a fraction pair to a point in the box, e.g. (0.5, 0.5) is its centre.
    const auto P = [&](qreal fx, qreal fy) { return o + QPointF(fx * s, fy * s); };

    switch (icon) {
    case Icon::Connect: {
        // A plug pushed into its socket.
        p.drawLine(P(0.14, 0.10), P(0.86, 0.10));
        p.drawLine(P(0.38, 0.10), P(0.38, 0.40));
        p.drawLine(P(0.62, 0.10), P(0.62, 0.40));
        p.setBrush(colour);
        // The filled plug body sits below the prongs; the brush is dropped again so the later
        // lines stay outlines.
        p.drawRoundedRect(QRectF(P(0.26, 0.40), P(0.74, 0.70)), 0.08 * s, 0.08 * s);
        p.setBrush(Qt::NoBrush);
        p.drawLine(P(0.50, 0.70), P(0.50, 0.96));
        break;
    }
    case Icon::Disconnect: {
        // The plug pulled out of its socket, with a break between them.
        p.drawLine(P(0.14, 0.06), P(0.86, 0.06));
        p.drawLine(P(0.38, 0.38), P(0.38, 0.54));
        p.drawLine(P(0.62, 0.38), P(0.62, 0.54));
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(P(0.26, 0.54), P(0.74, 0.80)), 0.08 * s, 0.08 * s);
        p.setBrush(Qt::NoBrush);
        p.drawLine(P(0.50, 0.80), P(0.50, 0.98));
        break;
    }
    case Icon::Check: {
        // A circular arrow: look again.
        const QPointF c = P(0.5, 0.5);
        const qreal r = 0.34 * s;
        const qreal start = 100, sweep = -290; // clockwise, open at the upper left
        // drawArc takes angles in sixteenths of a degree, counterclockwise positive; sweeping -290
        // from 100 ends at -190, i.e. 170 degrees, just left of the gap.
        p.drawArc(QRectF(c - QPointF(r, r), c + QPointF(r, r)), int(start * 16), int(sweep * 16));
        const qreal t = (start + sweep) * std::numbers::pi / 180;
        // Qt's y axis points down, so the sine is negated to turn the angle into screen position.
        const QPointF end = c + QPointF(r * std::cos(t), -r * std::sin(t));
        // Derivative of the position with respect to decreasing angle, giving the tangent the
        // clockwise arc is moving along at its end.
        const QPointF along(std::sin(t), std::cos(t)); // clockwise direction of travel
        const QPointF out(std::cos(t), -std::sin(t));
        QPolygonF head;
        // Triangle with its tip 0.22 of the box ahead along the tangent and its base spread 0.17
        // either side along the radius.
        head << end + along * 0.22 * s << end + out * 0.17 * s << end - out * 0.17 * s;
        p.setBrush(colour);
        // A thin pen keeps the thick stroke width from fattening the arrowhead.
        p.setPen(QPen(colour, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolygon(head);
        break;
    }
    case Icon::Mail: {
        const QRectF env(P(0.08, 0.22), P(0.92, 0.80));
        p.drawRoundedRect(env, 0.06 * s, 0.06 * s);
        QPainterPath flap;
        flap.moveTo(env.topLeft() + QPointF(0.02 * s, 0.03 * s));
        flap.lineTo(P(0.50, 0.55));
        flap.lineTo(env.topRight() + QPointF(-0.02 * s, 0.03 * s));
        p.drawPath(flap);
        break;
    }
    case Icon::Prev:
    case Icon::Next: {
        const bool next = icon == Icon::Next;
        // X mirrors horizontal fractions for Prev, so one set of points draws both arrows.
        const auto X = [&](qreal f) { return next ? f : 1.0 - f; };
        QPainterPath a;
        a.moveTo(P(X(0.40), 0.18));
        a.lineTo(P(X(0.72), 0.50));
        a.lineTo(P(X(0.40), 0.82));
        p.drawPath(a);
        p.drawLine(P(X(0.16), 0.50), P(X(0.70), 0.50));
        break;
    }
    case Icon::Reply: {
        QPainterPath a;
        a.moveTo(P(0.86, 0.82));
        // The curve runs from lower right up to the left, where the chevron below points back.
        a.cubicTo(P(0.86, 0.46), P(0.62, 0.40), P(0.22, 0.40));
        p.drawPath(a);
        QPainterPath head;
        head.moveTo(P(0.44, 0.16));
        head.lineTo(P(0.20, 0.40));
        head.lineTo(P(0.44, 0.64));
        p.drawPath(head);
        break;
    }
    case Icon::Delete: {
        // A waste bin.
        p.drawLine(P(0.16, 0.24), P(0.84, 0.24));
        p.drawLine(P(0.40, 0.12), P(0.60, 0.12));
        QPainterPath bin;
        bin.moveTo(P(0.24, 0.30));
        bin.lineTo(P(0.30, 0.88));
        bin.lineTo(P(0.70, 0.88));
        bin.lineTo(P(0.76, 0.30));
        p.drawPath(bin);
        p.drawLine(P(0.43, 0.40), P(0.44, 0.76));
        p.drawLine(P(0.57, 0.40), P(0.56, 0.76));
        break;
    }
    case Icon::Close:
        p.drawLine(P(0.24, 0.24), P(0.76, 0.76));
        p.drawLine(P(0.76, 0.24), P(0.24, 0.76));
        break;
    }
}

void drawEnvelope(QImage& img, const QRectF& box, QColor paper, QColor line, bool badge)
{
    QPainter p(&img);
    // Opens a painter on the image and hands it to the painter overload, which can also draw onto
    // a painter already in use.
    drawEnvelope(p, box, paper, line, badge);
}

void drawEnvelope(QPainter& p, const QRectF& box, QColor paper, QColor line, bool badge)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The envelope is inset more on the right and top, leaving space near the top-right corner
    // where the badge is drawn.
    const QRectF env = box.adjusted(1.5, 3.5, -5.5, -1.5);
    p.setPen(QPen(line, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QLinearGradient g(env.topLeft(), env.bottomLeft());
    g.setColorAt(0, paper.lighter(108));
    g.setColorAt(1, paper.darker(110));
    p.setBrush(g);
    p.drawRoundedRect(env, 2, 2);
    QPainterPath flap;
    flap.moveTo(env.topLeft() + QPointF(1, 1));
    // The flap's point reaches 58% of the envelope height.
    flap.lineTo(QPointF(env.center().x(), env.top() + env.height() * 0.58));
    flap.lineTo(env.topRight() + QPointF(-1, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
    // Fold lines from the two bottom corners to mid height at 38% and 62% of the width.
    p.drawLine(env.bottomLeft() + QPointF(1, -1), QPointF(env.left() + env.width() * 0.38, env.top() + env.height() * 0.5));
    p.drawLine(env.bottomRight() + QPointF(-1, -1), QPointF(env.left() + env.width() * 0.62, env.top() + env.height() * 0.5));
    if (badge) {
        // Badge centre sits 6.5 in from the box's top-right; with radius 5.5 it spans from 12 to 1
        // pixel inside those edges.
        const QPointF c(box.right() - 6.5, box.top() + 6.5);
        QRadialGradient rg(c + QPointF(-1.5, -1.5), 6);
        rg.setColorAt(0, QColor(255, 150, 130));
        rg.setColorAt(1, QColor(214, 38, 38));
        p.setPen(QPen(QColor(120, 10, 10), 1));
        p.setBrush(rg);
        p.drawEllipse(c, 5.5, 5.5);
    }
}

void drawLed(QImage& img, const QRectF& box, QColor colour, bool lit)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = box.center();
    // Half a pixel less than half the width keeps the 1-pixel outline inside the box.
    const qreal r = box.width() / 2 - 0.5;
    p.setPen(QPen(QColor(0, 0, 0, 160), 1));
    // Offsetting the gradient centre up and left makes the light appear to come from that side.
    QRadialGradient g(c + QPointF(-r * 0.35, -r * 0.35), r * 1.3);
    // A lit LED shows a bright centre fading through the colour to a darker rim; unlit has only a
    // faint, much darker fade.
    if (lit) {
        g.setColorAt(0, colour.lighter(170));
        g.setColorAt(0.45, colour);
        g.setColorAt(1, colour.darker(150));
    } else {
        g.setColorAt(0, colour.lighter(120));
        g.setColorAt(1, colour.darker(220));
    }
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, lit ? 170 : 60));
    // Small highlight up and left of centre, brighter when lit.
    p.drawEllipse(c + QPointF(-r * 0.32, -r * 0.36), r * 0.32, r * 0.24);
}

} // namespace Art
