#include "controls/MenuItemPainter.h"

#include <cmath>

namespace {

// Windows-style rectangle (l, t)-(r, b): r and b exclusive.
QRect winRect(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

// A line from a to b without its end point, as LineTo draws it.
void winLine(QPainter& p, QPoint a, QPoint b)
{
    const int dx = b.x() - a.x(), dy = b.y() - a.y();
    const int steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0)
        return;
    // Only horizontal, vertical and 45-degree lines are drawn here, so one
    // step back along each axis is the last pixel.
    const QPoint last(b.x() - (dx > 0) + (dx < 0), b.y() - (dy > 0) + (dy < 0));
    p.drawLine(a, last);
}

// Framed rectangle (l, t)-(r, b) with the current pen and brush, as
// Rectangle draws it: the frame covers l..r-1 and t..b-1.
void winFrame(QPainter& p, int l, int t, int r, int b)
{
    if (r - l < 1 || b - t < 1)
        return;
    if (p.brush().style() != Qt::NoBrush)
        p.fillRect(winRect(l, t, r, b), p.brush());
    p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
}

// Round half to even, as the original rounding of the separator position.
int roundHalfEven(double v)
{
    return int(std::nearbyint(v));
}

} // namespace

void DrawMenuItem(QPainter& p, const MenuItemLook& item, const QRect& R, bool selected)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const int Rl = R.left(), Rt = R.top(), Rr = R.left() + R.width(), Rb = R.top() + R.height();

    int Gl, Gr, Tl, Tr;
    if (item.rightToLeft) {
        Gl = Rr - kMenuGutterWidth;
        Gr = Rr;
        Tl = Rl;
        Tr = Rr - kMenuGutterWidth;
    } else {
        Gl = Rl;
        Gr = Rl + kMenuGutterWidth;
        Tl = Gr;
        Tr = Rr;
    }
    const int Gt = Rt, Gb = Rb, Tt = Rt, Tb = Rb;

    p.fillRect(winRect(Tl, Tt, Tr, Tb), MenuColours::TextBackground());
    p.fillRect(winRect(Gl, Gt, Gr, Gb), MenuColours::Gutter());
    QColor textColour = item.enabled ? MenuColours::Text() : MenuColours::DisabledText();

    if (selected) {
        p.fillRect(winRect(Tl, Tt, Tr, Tb), MenuColours::SelectedFill());
        p.setPen(MenuColours::SelectedFrame());
        p.setBrush(MenuColours::SelectedFill());
        winFrame(p, Rl + 1, Tt, Tr - 1, Tb);
        if (item.enabled)
            textColour = MenuColours::Text();
    }

    if (!item.icon.isNull())
        p.drawPixmap(Gl + 2, Gt + 1, item.icon);

    if (item.checked) {
        p.setPen(QPen(MenuColours::CheckMark(), 1));
        p.setBrush(Qt::NoBrush);
        winFrame(p, Gl + 3, Gt + 3, Gr - 3, Gb - 3);
        winLine(p, {Gl + 7, Gt + 8}, {Gl + 10, Gt + 11});
        winLine(p, {Gl + 7, Gt + 9}, {Gl + 10, Gt + 12});
        winLine(p, {Gl + 9, Gt + 10}, {Gl + 13, Gt + 6});
        winLine(p, {Gl + 9, Gt + 11}, {Gl + 13, Gt + 7});
    }

    if (item.separator) {
        const int y = Tt + roundHalfEven((Tb - Tt) / 2.0);
        p.setPen(QPen(MenuColours::Separator(), 1));
        winLine(p, {Rl + 27, y}, {Rr, y});
        p.restore();
        return;
    }

    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    f.setBold(item.isDefault);
    p.setFont(f);
    p.setPen(textColour);
    p.setBackgroundMode(Qt::TransparentMode);
    const QRect textRect = winRect(Tl + 4, Tt + 2, Tr, Tb);
    const int align = Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic;
    const QString caption = QStringLiteral(" ") + item.caption;
    if (item.rightToLeft) {
        p.setLayoutDirection(Qt::RightToLeft);
        p.drawText(textRect, align | Qt::AlignRight, caption);
        p.drawText(textRect, align | Qt::AlignLeft, item.shortcut + QStringLiteral(" "));
    } else {
        p.drawText(textRect, align | Qt::AlignLeft, caption);
        p.drawText(textRect, align | Qt::AlignRight, item.shortcut + QStringLiteral(" "));
    }
    p.restore();
}
