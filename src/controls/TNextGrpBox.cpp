/*
 * Draws a group-box widget in one of five looks chosen by style_, and each setter stores its value
 * and schedules a repaint. paintEvent hands the cbTop banner to paintBanner and draws the other
 * styles inline. In the cbBtn style, the enter, leave and mouse events also track hover and press
 * state for drawing. In every style, OnClick fires only when a left press armed a click and the
 * left release lands inside the widget.
 */
#include "controls/TNextGrpBox.h"

#include "controls/GdiPaint.h"
#include "controls/SystemColours.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

using namespace GdiPaint;

TNextGrpBox::TNextGrpBox(QWidget* parent) : QWidget(parent), color_(SystemColours::BtnFace())
{
    resize(185, 41);
}

void TNextGrpBox::setStyle(StyleKind style)
{
    style_ = style;
    update();
}

void TNextGrpBox::setComment(const QString& text)
{
    comment_ = text;
    update();
}

void TNextGrpBox::setShowIcon(bool on)
{
    showIcon_ = on;
    update();
}

void TNextGrpBox::setCaption(const QString& text)
{
    caption_ = text;
    update();
}

void TNextGrpBox::setColor(const QColor& colour)
{
    color_ = colour;
    update();
}

QPixmap TNextGrpBox::BannerIcon(const QIcon& programIcon, qreal devicePixelRatio)
{
    const QSize size(48, 48);
    // The icon is used only if it lists an image of exactly 48 x 48; an icon offering only 32 x 32
    // gives a null pixmap, which paintBanner takes as no icon.
    if (!programIcon.availableSizes().contains(size))
        return QPixmap();
    return programIcon.pixmap(size, devicePixelRatio);
}

QString TNextGrpBox::ShownCaption(const QString& caption)
{
    // Captions written with their own colon ("只過濾 POP3 伺服器 :") would
    // show two; they keep theirs and get no second one.
    const QString trimmed = caption.trimmed();
    // Trimming first means a trailing space does not hide the colon. For example, "Filter: "
    // becomes " Filter:  " and "Filter" becomes " Filter : ".
    if (trimmed.endsWith(u':') || trimmed.endsWith(QChar(0xFF1A)))
        return QStringLiteral(" ") + caption + QStringLiteral(" ");
    return QStringLiteral(" ") + caption + QStringLiteral(" : ");
}

void TNextGrpBox::paintEvent(QPaintEvent*)
{
    const int W = width(), H = height();
    QPainter p(this);
    if (style_ == cbTop) {
        paintBanner(p);
        return;
    }
    p.setFont(font());
    const QColor ink = palette().color(QPalette::WindowText);
    const QSize text = TextExtent(font(), caption_);
    // The frame's top line is placed at half the caption height, so it runs through the middle of
    // the caption text.
    const int h = text.height();

    switch (style_) {
    case cbNext: {
        FillRect(p, 0, 0, W, H, SystemColours::BtnFace());
        // There are two frames, offset by one pixel: the highlight is drawn first and the shadow
        // after it, which gives an etched edge.
        Rectangle(p, 1, h / 2 + 1, W, H, SystemColours::BtnHighlight());
        Rectangle(p, 0, h / 2, W - 1, H - 1, SystemColours::BtnShadow());
        // The caption's own background breaks the top frame line.
        const QString shown = ShownCaption(caption_);
        // The text is centred by the width of the padded, colon-ended string that is actually
        // drawn, not by the raw caption.
        TextOut(p, (W - TextExtent(font(), shown).width()) / 2, 0, shown, ink, color_);
        break;
    }
    case cbFlat:
        Rectangle(p, 0, 0, W, H, Qt::black, color_);
        // A white strip 19 pixels high heads the flat box, and the caption sits 3 pixels down
        // inside it.
        FillRect(p, 1, 1, W - 1, 19, Qt::white);
        TextOut(p, (W - text.width()) / 2, 3, caption_, ink);
        break;
    case cbSquare:
        Rectangle(p, 0, 0, W, H, Qt::black, color_);
        TextOut(p, (W - text.width()) / 2, (H - h) / 2, caption_, ink, color_);
        break;
    case cbBtn:
        // The frame turns black while hovered and is button-face otherwise; the fill lightens
        // while pressed.
        Rectangle(p, 0, 0, W, H, hovered_ ? QColor(Qt::black) : SystemColours::BtnFace(),
                  pressed_ ? QColor(240, 240, 240) : SystemColours::Window());
        // The grip is short dashes on every other row from y 5 to y H-6; for the default height of
        // 41, these are rows 5, 7, ..., 35.
        for (int y = 5; y < H - 5; y += 2)
            Line(p, {4, y}, {6, y}, SystemColours::Gray());
        // The constructor sets the colour to button-face, so a box keeps no swatch until setColor
        // gives it a different colour.
        if (color_ != SystemColours::BtnFace())
            Rectangle(p, W - 13, 5, W - 3, H - 5, Qt::black, color_);
        TextOut(p, 10, (H - h) / 2, caption_, isEnabled() ? ink : SystemColours::Gray());
        break;
    case cbTop:
        break;
    }
}

void TNextGrpBox::paintBanner(QPainter& p)
{
    const int W = width(), H = height();
    // A banner taller than it is wide uses the vertical layout: light gray, with the caption at y
    // 70, a rule at y 90 and the comment in a pale box. A wider one is white, with the caption and
    // comment along the top.
    const bool vertical = W < H;
    FillRect(p, 0, 0, W, H, vertical ? QColor(240, 240, 240) : QColor(Qt::white));

    QFont title(font().family());
    title.setBold(true);
    title.setPixelSize(PointsToPixels(vertical ? 8 : 10));
    p.setFont(title);
    if (vertical) {
        TextOut(p, 5, 70, caption_, Qt::black);
        Line(p, {5, 90}, {W - 5, 90}, Qt::black);
    } else {
        TextOut(p, 9, 6, caption_, Qt::black);
    }

    QFont small(font().family());
    small.setPixelSize(PointsToPixels(8));
    p.setFont(small);
    if (vertical) {
        const int h = TextExtent(small, comment_).height();
        // The comment box is sized to the comment's own text height, from y 100 to y 102 plus that
        // height.
        Rectangle(p, 5, 100, W - 5, 102 + h, QColor(211, 211, 211), QColor(255, 255, 225));
        TextOut(p, 9, 101, comment_, Qt::black);
    } else {
        TextOut(p, 30, 27, comment_, Qt::black);
    }

    if (!showIcon_)
        return;
    // The picture is the application's window icon; with no 48 x 48 image, nothing is drawn.
    const QPixmap icon = BannerIcon(QGuiApplication::windowIcon(), devicePixelRatioF());
    if (icon.isNull())
        return;
    // A horizontal banner sits at the top of its window; its icon hugs the
    // banner's own top edge, wherever the banner is placed.
    const QPoint at = vertical ? QPoint(4, 4) : QPoint(W - 51, 1);
    // In the horizontal layout, x W-51 leaves 3 pixels between the 48-pixel icon and the right
    // edge.
    p.drawPixmap(QRect(at, QSize(48, 48)), icon);
}

void TNextGrpBox::enterEvent(QEnterEvent*)
{
    // Only the button style tracks hover; the other styles ignore enter and leave.
    if (style_ != cbBtn)
        return;
    hovered_ = true;
    update();
}

void TNextGrpBox::leaveEvent(QEvent*)
{
    if (style_ != cbBtn)
        return;
    hovered_ = false;
    // Leaving also drops the pressed look, so a press dragged out of the button stops showing
    // pressed.
    pressed_ = false;
    update();
}

void TNextGrpBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A left press arms a click in every style, not only cbBtn.
    clickArmed_ = true;
    // Shift- or Ctrl-clicks still click, but the button does not show pressed.
    if (style_ == cbBtn && event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        pressed_ = true;
        update();
    }
}

void TNextGrpBox::mouseReleaseEvent(QMouseEvent* event)
{
    // Any button's release clears the pressed look before the click check.
    if (style_ == cbBtn && pressed_) {
        pressed_ = false;
        update();
    }
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = clickArmed_ && rect().contains(event->position().toPoint());
    // Disarming here stops a later release without a new press from counting as a click.
    clickArmed_ = false;
    if (click)
        emit OnClick();
}
