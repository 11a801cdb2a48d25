/*
 * Paints the menu images, the skin-entry picture and the program icon with QPainter onto
 * transparent pixmaps, so no image files are needed. Blank supplies each cleared square, and
 * Envelope is shared by the new-mail menu image and the program icon. Shapes are laid out on a
 * 16-unit grid: the menu images draw at that size directly, while Envelope scales the grid by
 * size/16 so the icon renders sharply at every size it is built in.
 */
#include "watcher/WindowPictures.h"

#include <QPainter>
#include <QPainterPath>

namespace WindowPictures {

namespace {

QPixmap Blank(int size)
{
    // A new QPixmap's contents are undefined; filling it with transparent keeps unpainted pixels
    // see-through.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    return pm;
}

// An envelope filling most of a square of `size`.
void Envelope(QPainter& p, int size, const QColor& paper, const QColor& edge)
{
    // The unit s maps the 16-unit grid to size: at 64, s = 4, so the body spans x 4 to 60 and y 14
    // to 52.
    const qreal s = size / 16.0;
    QRectF body(1 * s, 3.5 * s, 14 * s, 9.5 * s);
    // The pen never gets thinner than one pixel; at size 16, s is exactly 1.
    p.setPen(QPen(edge, qMax<qreal>(1.0, s)));
    p.setBrush(paper);
    p.drawRoundedRect(body, 1 * s, 1 * s);
    QPainterPath flap;
    // The flap is a V from the body's top corners, inset by half a unit, down to 5.5 units below
    // the top at the centre; with the brush cleared it stays an outline.
    flap.moveTo(body.left() + 0.5 * s, body.top() + 0.5 * s);
    flap.lineTo(body.center().x(), body.top() + 5.5 * s);
    flap.lineTo(body.right() - 0.5 * s, body.top() + 0.5 * s);
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

QPixmap EnvelopeIcon(int size, const QColor& paper, const QColor& edge)
{
    QPixmap pm = Blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Envelope(p, size, paper, edge);
    return pm;
}

} // namespace

QPixmap MenuImage(int index)
{
    QPixmap pm = Blank(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case Config: {
        // A gear: eight teeth round a ring.
        p.translate(8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 98, 112));
        for (int i = 0; i < 8; ++i) {
            p.drawRect(QRectF(-1.5, -7.5, 3, 4));
            p.rotate(45);
        }
        // The disc of radius 5 covers the teeth's inner ends, which reach to 3.5 from the centre.
        p.drawEllipse(QPointF(0, 0), 5, 5);
        p.setBrush(QColor(235, 235, 235));
        p.drawEllipse(QPointF(0, 0), 2, 2);
        break;
    }
    case Help: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 100, 200));
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        // The question mark is drawn, not typeset: a glyph would load the
        // whole font configuration during start-up, long before any text
        // is shown.
        QPainterPath hook;
        hook.moveTo(5.6, 6.1);
        hook.cubicTo(5.6, 3.2, 10.4, 3.2, 10.4, 5.9);
        hook.cubicTo(10.4, 7.6, 8.0, 7.9, 8.0, 9.9);
        p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8.0, 12.4), 1.25, 1.25);
        break;
    }
    case Exit: {
        p.setPen(QPen(QColor(190, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    }
    case NewMail: {
        // A green plus centred at (12.5, 3.5) is drawn over the envelope's top right corner.
        Envelope(p, 16, QColor(255, 250, 225), QColor(120, 100, 40));
        p.setPen(QPen(QColor(30, 140, 40), 2));
        p.drawLine(QPointF(12.5, 0.5), QPointF(12.5, 6.5));
        p.drawLine(QPointF(9.5, 3.5), QPointF(15.5, 3.5));
        break;
    }
    // An unknown index gives the blank transparent 16 x 16 pixmap.
    default:
        break;
    }
    return pm;
}

QPixmap OtherSkinImage()
{
    // A painter's palette with three colour dabs.
    QPixmap pm = Blank(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 90, 50), 1));
    p.setBrush(QColor(225, 190, 140));
    p.drawEllipse(QRectF(0.5, 2.5, 15, 11));
    p.setPen(Qt::NoPen);
    const QColor dabs[] = {QColor(210, 40, 40), QColor(40, 150, 60), QColor(40, 80, 210)};
    const QPointF at[] = {{4.5, 6}, {8, 5}, {11.5, 6.5}};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(dabs[i]);
        p.drawEllipse(at[i], 1.7, 1.7);
    }
    p.setBrush(Qt::transparent);
    // Clear mode erases what it covers, punching a fully transparent hole through the palette.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QPointF(6, 10.5), 1.6, 1.6);
    return pm;
}

QIcon ProgramIcon()
{
    QIcon icon;
    // Each size is added as its own pixmap, so QIcon can choose the closest one instead of scaling
    // a single image.
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(EnvelopeIcon(size, QColor(255, 220, 60), QColor(90, 70, 10)));
    return icon;
}

} // namespace WindowPictures
