#include "watcher/TImage.h"

#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void TImage::setImage(const QImage& image)
{
    image_ = image;
    if (autoSize_ && !image_.isNull())
        resize(image_.size());
    update();
}

void TImage::clear()
{
    image_ = QImage();
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (image_.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit mouseDown(event);
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a quick pair comes as a double click only; it is
    // a press all the same (a second Ctrl+click on the status line), then
    // the double click.
    event->accept();
    emit mouseDown(event);
    emit doubleClicked(event);
}
