/*
 * A skinned button painted from two picture files, each read through its own ImageFileCache, so a
 * file replaced on disk shows at the next paint. The off picture sets the widget's size and shows
 * normally; the on picture takes its place while hovered_ is set, with magenta keyed out. Enter,
 * leave, press and release events and SyncHover keep hovered_ and pressed_ and emit the matching
 * signals; clicked fires only for a left release inside the button.
 */
#include "controls/TImgBtn.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

TImgBtn::TImgBtn(QWidget* parent) : QWidget(parent)
{
    // Holds only until the first paint: syncSize then gives the off picture's size, or 30 x 20
    // without one.
    resize(20, 20);
    setAttribute(Qt::WA_Hover, false);
}

void TImgBtn::setPicOn(const std::string& path)
{
    picOn_ = path;
    update();
}

void TImgBtn::setPicOff(const std::string& path)
{
    picOff_ = path;
    syncSize();
    update();
}

void TImgBtn::setDropDown(bool on)
{
    if (dropDown_ != on) {
        dropDown_ = on;
        update();
    }
}

void TImgBtn::syncSize()
{
    const QImage& off = offCache_.get(picOff_);
    const QSize want = off.isNull() ? QSize(30, 20) : off.size();
    if (size() != want)
        resize(want);
}

QSize TImgBtn::sizeHint() const
{
    return size();
}

void TImgBtn::paintEvent(QPaintEvent*)
{
    // The picture fixes the size; a file changed on disk may change it, and
    // the resize schedules the paint at the new size.
    syncSize();
    const QImage* pic = nullptr;
    const QImage& off = offCache_.get(picOff_);
    if (!off.isNull())
        pic = &off;
    // A missing or unreadable on picture leaves the off picture showing while hovered.
    if (hovered_) {
        const QImage& on = onCache_.get(picOn_);
        if (!on.isNull())
            pic = &on;
    }
    QPainter p(this);
    p.setFont(font());
    if (!pic) {
        p.fillRect(rect(), QColor(192, 192, 192));
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    // Keyed afresh at every paint and drawn unscaled at the top-left.
    p.drawImage(0, 0, KeyColourToAlpha(*pic));
}

void TImgBtn::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
    emit mouseEnter();
}

void TImgBtn::leaveEvent(QEvent*)
{
    hovered_ = false;
    pressed_ = false;
    update();
    emit mouseLeave();
}

void TImgBtn::SyncHover()
{
    const bool over = isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
    if (over == hovered_)
        return;
    hovered_ = over;
    // A press is kept only while the pointer is still over the button.
    pressed_ = pressed_ && over;
    update();
    if (!over)
        emit mouseLeave();
}

void TImgBtn::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
    emit mouseDown(event);
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // After a click the normal picture shows until the mouse leaves and
    // enters again.
    pressed_ = false;
    hovered_ = false;
    update();
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}
