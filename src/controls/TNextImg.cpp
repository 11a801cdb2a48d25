/*
 * Implements a tab that owns a page widget and shows that page while the tab is down. Click marks
 * this tab down and calls SetDown(false) on each sibling TNextImg that has a page, which hides
 * their pages; then it shows its own page. SetDown by itself shows or hides only this tab's page.
 * paintEvent draws either a tab face with a grip or a link-coloured caption.
 */
#include "controls/TNextImg.h"

#include <QMouseEvent>
#include <QPainter>

TNextImg::TNextImg(QWidget* parent) : QWidget(parent)
{
    resize(64, 64);
    setCursor(Qt::PointingHandCursor);
}

void TNextImg::SetDown(bool value)
{
    down_ = value;
    // When the page is shown, it is raised first and the tab after it, so the tab stays above its
    // page where they overlap.
    if (focusControl_) {
        if (!value && focusControl_->isVisible()) {
            focusControl_->hide();
        } else if (value && focusControl_->isHidden()) {
            focusControl_->show();
            focusControl_->raise();
            raise();
        }
    }
    update();
}

void TNextImg::setTransparent(bool on)
{
    // These setters repaint only when the value actually changes.
    if (transparent_ != on) {
        transparent_ = on;
        update();
    }
}

void TNextImg::setStyle(Style s)
{
    if (style_ != s) {
        style_ = s;
        update();
    }
}

void TNextImg::setUnderScore(bool on)
{
    if (underScore_ != on) {
        underScore_ = on;
        update();
    }
}

void TNextImg::setCaption(const QString& text)
{
    caption_ = text;
    update();
}

void TNextImg::Click()
{
    // Down is set directly: the page is shown below, once the siblings have
    // hidden theirs.
    down_ = true;
    if (focusControl_) {
        if (QWidget* parent = parentWidget()) {
            // Siblings are the parent's other TNextImg children; those without a page keep their
            // down state.
            for (QObject* child : parent->children()) {
                auto* other = qobject_cast<TNextImg*>(child);
                if (other && other != this && other->FocusControl())
                    other->SetDown(false);
            }
        }
        if (focusControl_->isHidden())
            focusControl_->show();
        raise();
    }
    update();
    // clicked is emitted even for a tab with no page.
    emit clicked();
}

void TNextImg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}

void TNextImg::enterEvent(QEnterEvent*)
{
    // Hover underlining applies only to the tab style. It changes the widget's own font, which
    // paintEvent then draws with.
    if (style_ != niTab)
        return;
    hovered_ = true;
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    update();
}

void TNextImg::leaveEvent(QEvent*)
{
    if (style_ != niTab)
        return;
    hovered_ = false;
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
    update();
}

void TNextImg::paintEvent(QPaintEvent*)
{
    if (!isVisible())
        return;
    const int W = width();
    const int H = height();
    QPainter p(this);

    if (style_ == niTab) {
        if (down_) {
            // The bottom edge of the rounded frame falls outside the control,
            // and a face-coloured line opens the tab towards its page.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(Qt::black);
            p.setBrush(buttonFace());
            p.drawRoundedRect(QRect(0, 0, W - 1, H), 2.5, 2.5);
            p.setPen(buttonFace());
            p.drawLine(0, H - 1, W - 1, H - 1);
        } else {
            // A tab that is not down gets a gray face with a black line along its bottom.
            p.fillRect(QRect(0, 0, W, H), QColor(240, 240, 240));
            p.setPen(Qt::black);
            p.drawLine(0, H - 1, W - 1, H - 1);
        }
        p.setPen(buttonShadow());
        // The grip rows run every other pixel from y 5 to y H-6; for the default height of 64,
        // these are rows 5, 7, ..., 57.
        for (int y = 5; y < H - 5; y += 2)
            p.drawLine(4, y, 5, y);
    }

    QFont f = font();
    QColor colour;
    // Link colour depends on state: light blue while down, the palette's text colour when enabled,
    // and white when disabled.
    if (style_ == niLink) {
        f.setUnderline(underScore_);
        if (down_)
            colour = QColor(128, 128, 255);
        else if (isEnabled())
            colour = palette().color(QPalette::WindowText);
        else
            colour = Qt::white;
    }
    p.setFont(f);
    const int textH = QFontMetrics(f).height();
    // This offset centres one text line vertically in the control.
    const int middle = (H - textH) / 2;
    const auto drawAt = [&](int x, int y, const QColor& c) {
        p.setPen(c);
        // The text rectangle's width is clamped at zero, so a caption start past the right edge
        // draws nothing rather than using a negative width.
        p.drawText(QRect(x, y, qMax(0, W - x), textH), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption_);
    };
    if (style_ == niTab) {
        // Tab captions are light gray, first drawn one pixel right and down as a shadow.
        colour = QColor(220, 220, 220);
        drawAt(11, middle + 1, colour);
    }
    if (isEnabled()) {
        drawAt(10, middle, colour);
    } else {
        // A disabled caption is drawn twice, a light copy offset one pixel under a gray one, which
        // gives an engraved look.
        drawAt(11, middle + 1, colour);
        drawAt(10, middle, QColor(128, 128, 128));
    }
}
