/*
 * A combo box painted by hand, whose list is a QMenu subclass built afresh at each opening.
 * dropDown fills the menu with one action per entry, carrying the entry's index as data and a
 * matching ItemLook for painting, opens it at MenuPosition and turns the picked action into
 * setItemIndex and OnChange. The static DrawGlyph and DrawMenuItem draw both the box and the list
 * rows, so the two share one look. Arrow, Home and End keys step itemIndex_ directly; a focus
 * gained by Tab or by the dialog shows a dotted mark.
 */
#include "controls/TNextComboBox.h"

#include "controls/GdiPaint.h"
#include "controls/SystemColours.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>

#include <algorithm>

using namespace GdiPaint;

namespace {

// Every entry one fixed-height row, a thin frame, and room above and below
// so that a cbNext list opened 5 pixels above the current entry's row puts
// that row over the box.
class ComboMenuStyle : public QProxyStyle
{
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        // Every row is kItemHeight high whatever its text; a width of 1 leaves the width to the
        // minimum dropDown sets.
        if (type == CT_MenuItem)
            return QSize(1, TNextComboBox::kItemHeight);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (metric) {
        case PM_MenuPanelWidth:
            return 1;
        case PM_MenuHMargin:
            return 0;
        case PM_MenuVMargin:
            return 2;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

class ComboMenu : public QMenu
{
public:
    ComboMenu(TNextComboBox* box, QWidget* parent) : QMenu(parent), box_(box)
    {
        // Parented to the menu, since a widget does not take ownership of a style set on it, so
        // the style goes when the menu does.
        auto* style = new ComboMenuStyle;
        style->setParent(this);
        setStyle(style);
        setFont(box->font());
    }

    std::vector<TNextComboBox::ItemLook> looks;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setClipRegion(event->region());
        p.setFont(font());
        FillRect(p, 0, 0, width(), height(), SystemColours::Menu());
        Rectangle(p, 0, 0, width(), height(), SystemColours::BtnShadow());
        const QList<QAction*> all = actions();
        for (int i = 0; i < all.size() && i < int(looks.size()); ++i) {
            TNextComboBox::ItemLook look = looks[size_t(i)];
            // Worked out at each paint, so the highlight follows the mouse and the arrow keys.
            look.selected = all[i] == activeAction();
            TNextComboBox::DrawMenuItem(p, box_->Style(), actionGeometry(all[i]), look, box_->Color(),
                                        box_->palette().color(QPalette::WindowText));
        }
    }

private:
    TNextComboBox* box_;
};

} // namespace

TNextComboBox::TNextComboBox(QWidget* parent) : QWidget(parent), color_(SystemColours::BtnFace())
{
    setFixedHeight(kHeight);
    resize(145, kHeight);
    // Reachable with Tab and worked with the arrow keys, as a combo box is.
    setFocusPolicy(Qt::StrongFocus);
}

void TNextComboBox::setItems(const QStringList& items)
{
    items_ = items;
    text_ = items_.isEmpty() ? QString() : items_.front();
    update();
}

void TNextComboBox::setItemIndex(int index)
{
    itemIndex_ = index;
    // The dialogs set the index from stored values meant to be in range; an
    // index outside the list shows no entry rather than a wrong one.
    text_ = index >= 0 && index < items_.size() ? items_[index] : QString();
    update();
}

void TNextComboBox::setShowIcons(bool on)
{
    showIcons_ = on;
    update();
}

void TNextComboBox::setStyle(StyleKind style)
{
    style_ = style;
    update();
}

void TNextComboBox::setColor(const QColor& colour)
{
    color_ = colour;
    update();
}

void TNextComboBox::setText(const QString& text)
{
    text_ = text;
    update();
}

QString TNextComboBox::shownName(const QString& entry) const
{
    // With icons the entries are file paths: "/x/y/z.txt" shows as "z.txt".
    return showIcons_ ? QFileInfo(entry).fileName() : entry;
}

QPoint TNextComboBox::MenuPosition(StyleKind style, const QRect& control, int itemIndex, int count)
{
    if (style == cbNormal)
        return QPoint(control.left(), control.top() + control.height());
    // An index outside the list opens the list as if the first entry were
    // current, instead of far above or below the box.
    const int row = itemIndex >= 0 && itemIndex < count ? itemIndex : 0;
    // cbNext lifts the list by the current row's offset plus 5 pixels: with row 2 it starts 2 *
    // kItemHeight + 5 pixels above the box's top.
    return QPoint(control.left(), control.top() - kItemHeight * row - 5);
}

// R is the exclusive right edge and T the top of the area; both the box and the current list row
// are drawn through here.
void TNextComboBox::DrawGlyph(QPainter& p, StyleKind style, int R, int T, int H)
{
    if (style == cbNormal) {
        // A dotted divider: two-pixel dashes at x R-16 and R-15 on rows 5, 7, 9 and so on while
        // below H-5.
        for (int y = 5; y < H - 5; y += 2)
            Line(p, {R - 16, y}, {R - 14, y}, SystemColours::BtnShadow());
        // A down arrow: a two-column shaft at R-8 and R-7 over rows T+6..T+12, widening to
        // R-10..R-5 at T+9 and T+10 and narrowing to R-9..R-6 at T+11, with a light grey edge at
        // R-6.
        Line(p, {R - 8, T + 6}, {R - 8, T + 13}, Qt::black);
        Line(p, {R - 7, T + 6}, {R - 7, T + 13}, Qt::black);
        Line(p, {R - 10, T + 9}, {R - 4, T + 9}, Qt::black);
        Line(p, {R - 10, T + 10}, {R - 4, T + 10}, Qt::black);
        Line(p, {R - 9, T + 11}, {R - 5, T + 11}, Qt::black);
        Line(p, {R - 6, T + 6}, {R - 6, T + 8}, QColor(220, 220, 220));
        return;
    }
    // cbNext: a small raised button with a grey shadow, black bottom-right, white top-left,
    // face-coloured inside and two grey corner pixels.
    FillRect(p, R - 13, T + 8, R - 4, T + 14, SystemColours::Gray());
    Polyline(p, {{R - 15, T + 11}, {R - 7, T + 11}, {R - 7, T + 5}}, Qt::black);
    Polyline(p, {{R - 15, T + 10}, {R - 15, T + 6}, {R - 7, T + 6}}, Qt::white);
    FillRect(p, R - 14, T + 7, R - 8, T + 10, SystemColours::BtnFace());
    FillRect(p, R - 14, T + 10, R - 13, T + 11, SystemColours::Gray());
    FillRect(p, R - 8, T + 7, R - 7, T + 8, SystemColours::Gray());
}

void TNextComboBox::DrawMenuItem(QPainter& p, StyleKind style, const QRect& item, const ItemLook& look,
                                 const QColor& cellColour, const QColor& fontColour)
{
    const int L = item.left(), T = item.top(), R = item.left() + item.width(), B = item.top() + item.height();
    if (style == cbNormal) {
        // Selected: a navy frame filled light blue, inset two rows at top and bottom; otherwise
        // the whole row is white.
        if (look.selected)
            Rectangle(p, L, T + 2, R, B - 2, QColor(0, 0, 128), QColor(182, 189, 210));
        else
            Rectangle(p, L, T, R, B, SystemColours::Window(), SystemColours::Window());
    } else {
        // Unselected cells stop a row short, so the rows stand apart.
        const int r = R, b = look.selected ? B : B - 1;
        // Black frame, grey inner bottom and right, white inner top and left: a raised cell, white
        // when selected.
        Rectangle(p, L, T, r, b, Qt::black, look.selected ? QColor(Qt::white) : cellColour);
        Line(p, {r - 2, T + 1}, {r - 2, b - 1}, SystemColours::Gray());
        Line(p, {L + 1, b - 2}, {r - 2, b - 2}, SystemColours::Gray());
        Line(p, {L + 1, T + 1}, {r - 2, T + 1}, Qt::white);
        Line(p, {L + 1, T + 1}, {L + 1, b - 2}, Qt::white);
        // The current entry carries the box's own glyph at its right end.
        if (look.current)
            DrawGlyph(p, cbNext, R, T, B - T);
    }
    // With icons the caption is black at x L+20 after a 16 x 16 icon; without, it sits at L+5 in
    // the given font colour.
    if (look.showIcon) {
        if (!look.icon.isNull())
            p.drawPixmap(QRect(L + 3, T + 2, 16, 16), look.icon);
        TextOut(p, L + 20, T + 3, look.caption, Qt::black);
    } else {
        TextOut(p, L + 5, T + 3, look.caption, fontColour);
    }
}

QPixmap TNextComboBox::FileIcon(const QString& path, qreal devicePixelRatio)
{
    static QFileIconProvider provider;
    // 16 x 16 logical pixels at the screen's ratio, so icons stay sharp on a scaled display.
    return provider.icon(QFileInfo(path)).pixmap(QSize(16, 16), devicePixelRatio);
}

void TNextComboBox::paintEvent(QPaintEvent*)
{
    const int W = width(), H = height();
    QPainter p(this);
    p.setFont(font());
    if (style_ == cbNormal) {
        // cbNormal: white inside, framed black while hovered and face-coloured otherwise.
        Rectangle(p, 0, 0, W, H, hovered_ ? QColor(Qt::black) : SystemColours::BtnFace(), SystemColours::Window());
    } else {
        Rectangle(p, 0, 0, W, H, Qt::white, color_);
        Polyline(p, {{0, H - 1}, {W - 1, H - 1}, {W - 1, 0}}, Qt::black);
        Polyline(p, {{1, H - 2}, {W - 2, H - 2}, {W - 2, 0}}, SystemColours::Gray());
    }
    DrawGlyph(p, style_, W, 0, H);

    // The dotted mark covers x 2..W-19 and y 2..H-3, leaving the glyph's area at the right outside
    // it.
    if (hasFocus() && focusShown_) {
        QPen dots(palette().color(QPalette::WindowText), 1, Qt::DotLine);
        p.setPen(dots);
        p.setBrush(Qt::NoBrush);
        p.drawRect(2, 2, W - 21, H - 5);
    }
    // Without entries only the frame and glyph show, even after setText.
    if (items_.isEmpty())
        return;
    const QColor ink = palette().color(QPalette::WindowText);
    const int textTop = (H - QFontMetrics(font()).height()) / 2;
    if (showIcons_) {
        const QPixmap icon = FileIcon(text_, devicePixelRatioF());
        if (!icon.isNull())
            p.drawPixmap(QRect(3, textTop - 1, 16, 16), icon);
        TextOut(p, 20, textTop, shownName(text_), ink);
    } else {
        TextOut(p, 5, textTop, text_, ink);
    }
}

void TNextComboBox::keyPressEvent(QKeyEvent* event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    int index = itemIndex_;
    switch (event->key()) {
    // Alt+Up leaves the index as it is, so the check below ends it with no change.
    case Qt::Key_Up: index = alt ? index : index - 1; break;
    case Qt::Key_Down:
        if (alt) {
            dropDown();
            return;
        }
        index = index + 1;
        break;
    case Qt::Key_Home: index = 0; break;
    case Qt::Key_End: index = int(items_.size()) - 1; break;
    case Qt::Key_F4:
    case Qt::Key_Space: dropDown(); return;
    default: QWidget::keyPressEvent(event); return;
    }
    // Out of range or unchanged means no change and no OnChange: Up on the first entry does
    // nothing, and Down with no entry current (-1) picks entry 0.
    if (index < 0 || index >= items_.size() || index == itemIndex_)
        return;
    setItemIndex(index);
    emit OnChange();
}

void TNextComboBox::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Marked when reached by Tab or put there by the dialog, as a button
    // marks its focus; not for a click or the window becoming active.
    const Qt::FocusReason r = event->reason();
    // Set only on focus in; a focus out just repaints, and hasFocus() then hides the mark.
    focusShown_ = r != Qt::MouseFocusReason && r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason;
    update();
}

void TNextComboBox::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TNextComboBox::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void TNextComboBox::leaveEvent(QEvent*)
{
    hovered_ = false;
    update();
}

void TNextComboBox::mousePressEvent(QMouseEvent* event)
{
    // dropDown runs a nested event loop in which the box can be deleted; OnMouseDown is emitted
    // only if the box still exists.
    QPointer<TNextComboBox> alive(this);
    // Only a plain left click, with no other button held and no modifier, opens the list.
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton &&
        event->modifiers() == Qt::NoModifier)
        dropDown();
    if (alive)
        emit OnMouseDown(event);
}

void TNextComboBox::dropDown()
{
    // Built afresh at each opening: the entries, the style and the current
    // index may all have changed since the last one.
    // A child of the box: should the dialog close while the list is open,
    // the list goes with the box.
    QPointer<ComboMenu> menu = new ComboMenu(this, this);
    menu->setMinimumWidth(width());
    for (int i = 0; i < items_.size(); ++i) {
        // The "&" is doubled so QMenu takes no accelerator from entry names; the painted caption
        // comes from the look instead.
        QAction* a = menu->addAction(QString(shownName(items_[i])).replace(QLatin1Char('&'), QStringLiteral("&&")));
        a->setData(i);
        ItemLook look;
        look.caption = shownName(items_[i]);
        look.showIcon = showIcons_;
        if (showIcons_)
            look.icon = FileIcon(items_[i], devicePixelRatioF());
        look.current = i == itemIndex_;
        menu->looks.push_back(look);
    }
    const QRect onScreen(mapToGlobal(QPoint(0, 0)), size());
    QPointer<TNextComboBox> alive(this);
    // Blocks until an entry is picked, giving its action, or the list is dismissed, giving null.
    QAction* picked = menu->exec(MenuPosition(style_, onScreen, itemIndex_, int(items_.size())));
    // If the box was deleted meanwhile, the menu went with it as its child, so neither is touched.
    if (!alive)
        return;
    // Read before the delete, since the action belongs to the menu.
    const int index = picked ? picked->data().toInt() : -1;
    delete menu;
    if (index < 0)
        return;
    const int before = itemIndex_;
    setItemIndex(index);
    // Picking the current entry refreshes the text but emits no OnChange.
    if (index != before)
        emit OnChange();
}
