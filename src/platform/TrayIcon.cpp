/*
 * Cuts tray tips to a byte limit without splitting a character, and paints the three tray pictures
 * with QPainter. CutTrayTip walks the text one character at a time and keeps each one that still
 * fits. DrawTrayIcon draws on a 16-unit grid scaled to the requested size: an envelope in the
 * kind's colours, then a badge for the kind.
 */
#include "platform/TrayIcon.h"

#include "platform/UserText.h"

#include <QPainter>
#include <QPainterPath>

std::string CutTrayTip(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    const bool utf8 = IsUtf8(text);
    std::size_t end = 0;
    while (end < text.size()) {
        // The character's length: its UTF-8 sequence when the whole text is UTF-8, else 2 for a
        // Big5 lead byte and 1 otherwise. With maxBytes 63, 32 Big5 characters (64 bytes) keep 31
        // of them, 62 bytes.
        std::size_t n = utf8 ? Utf8Length(text, end) : (static_cast<unsigned char>(text[end]) >= 0x81 ? 2 : 1);
        // Stops before the first character that would cross the limit, so the result may be up to
        // one character short of maxBytes.
        if (end + n > maxBytes)
            break;
        end += n;
    }
    return std::string(text.substr(0, end));
}

QImage DrawTrayIcon(TrayIconKind kind, int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 16-unit grid so every size has the same shape.
    p.scale(size / 16.0, size / 16.0);

    QColor body, edge, flap;
    switch (kind) {
    case TrayIconKind::QoCon:
        body = QColor(236, 242, 252); edge = QColor(38, 84, 160); flap = QColor(120, 150, 205);
        break;
    case TrayIconKind::QoDis:
        body = QColor(224, 228, 236); edge = QColor(70, 80, 100); flap = QColor(140, 148, 165);
        break;
    case TrayIconKind::QoGotMail:
        body = QColor(255, 214, 64); edge = QColor(176, 96, 0); flap = QColor(214, 140, 20);
        break;
    }

    // The envelope.
    const QRectF env(1.0, 3.5, 14.0, 9.5);
    QPen edgePen(edge, 1.0);
    edgePen.setJoinStyle(Qt::RoundJoin);
    p.setPen(edgePen);
    p.setBrush(body);
    p.drawRoundedRect(env, 1.2, 1.2);
    QPainterPath v;
    // The flap is a V that runs from just inside the top corners down to (8, 9), in the middle.
    v.moveTo(env.left() + 0.8, env.top() + 0.8);
    v.lineTo(8.0, 9.0);
    v.lineTo(env.right() - 0.8, env.top() + 0.8);
    p.setPen(QPen(flap, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);

    // The badge says what the state is at a glance.
    switch (kind) {
    case TrayIconKind::QoCon: // green dot: watching
        p.setPen(QPen(QColor(255, 255, 255), 0.8));
        p.setBrush(QColor(40, 170, 60));
        p.drawEllipse(QPointF(12.5, 12.5), 3.0, 3.0);
        break;
    case TrayIconKind::QoDis: // red stop sign: the pop-up killer is on
        p.setPen(QPen(QColor(255, 255, 255), 0.8));
        p.setBrush(QColor(200, 30, 30));
        p.drawEllipse(QPointF(12.5, 12.5), 3.2, 3.2);
        p.setPen(QPen(QColor(255, 255, 255), 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10.9, 12.5), QPointF(14.1, 12.5));
        break;
    case TrayIconKind::QoGotMail: // red counter badge with a mark
        p.setPen(QPen(QColor(255, 255, 255), 0.8));
        p.setBrush(QColor(220, 20, 40));
        p.drawEllipse(QPointF(12.5, 3.5), 3.3, 3.3);
        p.setPen(QPen(QColor(255, 255, 255), 1.1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12.5, 1.9), QPointF(12.5, 4.1));
        p.drawPoint(QPointF(12.5, 5.4));
        break;
    }
    // Painting is finished before the image is handed back, so the image holds the whole picture.
    p.end();
    return img;
}
