/*
 * A check box painted by hand in whole pixels through GdiPaint. A mouse release on the box, Space
 * and the caption's accelerator all lead to Toggle, which steps through the three states; mouse
 * and Space go through Click, which also emits OnClick and takes the focus. Painting asks Arrange
 * where the caption and box go for the current size and font, then draws the caption, focus mark,
 * box and, for a checked cbNormal box, the mark.
 */
#include "controls/TNextCheckBox.h"

#include "controls/GdiPaint.h"
#include "controls/SystemColours.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>

using namespace GdiPaint;

TNextCheckBox::TNextCheckBox(QWidget* parent) : QWidget(parent), color_(SystemColours::BtnFace())
{
    resize(97, 17);
    setFocusPolicy(Qt::StrongFocus);
}

void TNextCheckBox::setAlignment(AlignmentKind alignment)
{
    alignment_ = alignment;
    update();
}

void TNextCheckBox::setCaption(const QString& text)
{
    caption_ = text;
    setAccessibleName(QString(text).remove(QLatin1Char('&')));
    grabAccelerator();
    update();
}

void TNextCheckBox::grabAccelerator()
{
    // The old accelerator is released first, so a new caption leaves no stale letter grabbed; 0
    // means none is held.
    if (shortcutId_)
        releaseShortcut(shortcutId_);
    shortcutId_ = 0;
    const QKeySequence key = QKeySequence::mnemonic(caption_);
    if (!key.isEmpty())
        shortcutId_ = grabShortcut(key);
}

void TNextCheckBox::setStyle(StyleKind style)
{
    style_ = style;
    resize(width(), style == cbNext ? 17 : 14);
    update();
}

void TNextCheckBox::setColor(const QColor& colour)
{
    color_ = colour;
    update();
}

void TNextCheckBox::setState(CheckState state)
{
    if (state_ == state)
        return;
    state_ = state;
    update();
}

void TNextCheckBox::Toggle()
{
    switch (state_) {
    case cbUnchecked:
        // Grayed is reached only from unchecked and only with AllowGrayed.
        setState(allowGrayed_ ? cbGrayed : cbChecked);
        break;
    case cbChecked:
        setState(cbUnchecked);
        break;
    case cbGrayed:
        setState(cbChecked);
        break;
    }
}

void TNextCheckBox::Click()
{
    Toggle();
    emit OnClick();
    // Checked after OnClick, whose handler may have hidden or disabled the box.
    if (isVisible() && isEnabled() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::OtherFocusReason);
}

bool TNextCheckBox::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut) {
        auto* se = static_cast<QShortcutEvent*>(event);
        if (se->shortcutId() == shortcutId_) {
            // The accelerator only moves the focus here and toggles; the
            // dialogs read the state on OK, so no OnClick.
            if (isEnabled() && focusPolicy() != Qt::NoFocus) {
                setFocus(Qt::ShortcutFocusReason);
                // Toggles only when the focus actually arrived.
                if (hasFocus())
                    Toggle();
            }
            return true;
        }
    }
    return QWidget::event(event);
}

TNextCheckBox::Layout TNextCheckBox::Arrange(AlignmentKind alignment, int W, int H, int captionWidth, int textHeight)
{
    Layout out;
    const int left = alignment == RightJustify ? 20 : 1;
    // Worked example, LeftJustify, W 97, H 17, font height 13: left 1, top (17-13)/2-2 = 0,
    // caption rect columns 1..captionWidth and rows 0..15; box side 16 at x 97-17-1 = 79, covering
    // 79..94. RightJustify puts the caption at x 20 and the box at 0.
    const int top = (H - textHeight) / 2 - 2;
    out.text = QRect(QPoint(left, top), QPoint(left + captionWidth - 1, top + textHeight + 2))
                   .intersected(QRect(0, 0, W, H));
    out.boxSide = H - 1;
    out.boxLeft = alignment == RightJustify ? 0 : W - H - 1;
    // The box is one pixel less than the control's height, so centring it
    // rounds to the top edge.
    out.boxTop = 0;
    return out;
}

void TNextCheckBox::paintEvent(QPaintEvent*)
{
    const int W = width(), H = height();
    QPainter p(this);
    p.setFont(font());
    FillRect(p, 0, 0, W, H, color_);

    const QFontMetrics fm(font());
    int captionWidth = fm.horizontalAdvance(caption_);
    // The "&" marker is not drawn, so the width of one "&" comes off.
    if (caption_.contains(QLatin1Char('&')))
        captionWidth -= fm.horizontalAdvance(QStringLiteral("&"));
    const Layout layout = Arrange(alignment_, W, H, captionWidth, fm.height());

    if (isEnabled()) {
        PrefixTextOut(p, layout.text, caption_, palette().color(QPalette::WindowText));
    } else {
        // Disabled text is embossed: a white copy one pixel down and right, then the grey text
        // over it.
        PrefixTextOut(p, layout.text.translated(1, 1), caption_, SystemColours::BtnHighlight());
        PrefixTextOut(p, layout.text, caption_, SystemColours::GrayText());
    }
    if (hasFocus())
        FocusRect(p, layout.text, color_);

    const int L = layout.boxLeft, T = layout.boxTop;
    const int R = L + layout.boxSide, B = T + layout.boxSide;
    if (style_ == cbNormal) {
        Rectangle(p, L, T, R, B, Qt::black, SystemColours::Window());
    } else {
        // A white outer frame with a black and a dark grey line along the bottom and right gives a
        // raised cell; the polyline leaves out (R-1, T-1), so its right edge reaches row T.
        Rectangle(p, L, T, R, B, Qt::white, color_);
        Polyline(p, {{L, B - 1}, {R - 1, B - 1}, {R - 1, T - 1}}, Qt::black);
        Polyline(p, {{L + 1, B - 2}, {R - 2, B - 2}, {R - 2, T}}, QColor(85, 85, 85));
    }

    // cbNext shows no mark: no dialog uses that style checked, and its
    // raised cell is the look of a button rather than of a ticked box.
    if (style_ == cbNormal && state_ == cbChecked) {
        // Two black strokes a pixel apart, each a long line from the top right down to the bottom
        // left plus a short one up to the left, shaded by a light grey pair below them.
        Line(p, {R - 4, T + 3}, {L + 3, B - 4}, Qt::black);
        Line(p, {L + 5, B - 6}, {L + 1, B - 9}, Qt::black);
        Line(p, {R - 4, T + 4}, {L + 4, B - 4}, Qt::black);
        Line(p, {L + 5, B - 5}, {L + 2, B - 8}, Qt::black);
        Line(p, {R - 4, T + 5}, {L + 4, B - 3}, QColor(220, 220, 220));
        Line(p, {L + 5, B - 4}, {L + 1, B - 7}, QColor(220, 220, 220));
    }
}

void TNextCheckBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        clickArmed_ = true;
}

void TNextCheckBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press dragged off the box and released outside is no click; clickArmed_ is cleared either
    // way.
    const bool click = clickArmed_ && rect().contains(event->position().toPoint());
    clickArmed_ = false;
    if (click)
        Click();
}

void TNextCheckBox::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is ignored so holding Space toggles only once.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        Click();
        return;
    }
    QWidget::keyPressEvent(event);
}
