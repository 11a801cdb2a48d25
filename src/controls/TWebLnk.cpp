#include "controls/TWebLnk.h"

#include "platform/DesktopOpener.h"
#include "platform/UserText.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

TWebLnk::TWebLnk(QWidget* parent) : QLabel(parent), color_(palette().color(QPalette::WindowText))
{
    setTextFormat(Qt::PlainText);
    resize(20, 10);
    setAutoFillBackground(true);
}

void TWebLnk::setOpener(DesktopOpener* opener)
{
    opener_ = opener;
}

void TWebLnk::setLink(const std::string& link)
{
    link_ = link;
    if (hovered_)
        setToolTip(DecodeUserText(link_));
}

void TWebLnk::setColor(const QColor& colour)
{
    color_ = colour;
    update();
}

void TWebLnk::setColorOn(const QColor& colour)
{
    colorOn_ = colour;
    update();
}

void TWebLnk::setTransparent(bool on)
{
    transparent_ = on;
    setAutoFillBackground(!on);
    update();
}

void TWebLnk::setCaption(const QString& text)
{
    setText(text);
    adjustSize();
}

std::string TWebLnk::Target() const
{
    // An empty address names nothing; the desktop would only report an
    // error or open a blank mail.
    if (link_.empty())
        return std::string();
    return typeLnk_ == ltEmail ? "mailto:" + link_ : link_;
}

void TWebLnk::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        adjustSize();
}

QSize TWebLnk::sizeHint() const
{
    // Tall enough for the hover underline: with fonts whose descent is a
    // single pixel (the Ming faces at dialog sizes) it lies below the text
    // cell and would be cut off.
    QSize s = QLabel::sizeHint();
    const QFontMetrics fm(font());
    s.setHeight(std::max(s.height(), fm.ascent() + fm.underlinePos() + fm.lineWidth() + 1));
    return s;
}

void TWebLnk::paintEvent(QPaintEvent*)
{
    // The hover look is applied to the drawing only: the label's own font
    // and palette stay as the owner set them, and leaving always comes back
    // to Color whatever the palette says meanwhile.
    QFont f = font();
    f.setUnderline(hovered_);
    QPainter p(this);
    p.setFont(f);
    p.setPen(hovered_ ? colorOn_ : color_);
    // From the top, so that the underline stays inside the label.
    p.drawText(contentsRect(), int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextSingleLine,
               text());
}

void TWebLnk::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    setCursor(Qt::PointingHandCursor);
    setToolTip(DecodeUserText(link_));
    update();
    emit OnMouseEnter();
}

void TWebLnk::leaveEvent(QEvent*)
{
    hovered_ = false;
    setCursor(Qt::ArrowCursor);
    update();
    emit OnMouseLeave();
}

void TWebLnk::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        clickArmed_ = true;
    emit OnMouseDown(event);
}

void TWebLnk::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = clickArmed_ && rect().contains(event->position().toPoint());
    clickArmed_ = false;
    if (!click)
        return;
    const std::string target = Target();
    if (opener_ && !target.empty()) {
        QPointer<TWebLnk> self(this);
        opener_->OpenUrl(target, [self, target] {
            if (self)
                emit self->OpenFailed(target);
        });
    }
    emit OnClick();
}
