/*
 * Paints the whole menu itself. It clears the background to the text colour, then, for each
 * visible action in the damaged area, fills a MenuItemLook from the action's state and passes it
 * to DrawMenuItem. It adds an arrow for submenus and finishes with a one-pixel border.
 * SetupMenuDrawing walks a menu's submenus depth-first and asks each one to repaint.
 */
#include "controls/TPopupMenu.h"

#include "controls/MenuItemPainter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

TPopupMenu::TPopupMenu(QWidget* parent) : QMenu(parent) {}

TPopupMenu::TPopupMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {}

void TPopupMenu::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // Clipping to the damaged region keeps a partial update from repainting the whole menu.
    p.setClipRegion(event->region());
    p.fillRect(rect(), MenuColours::TextBackground());
    for (QAction* a : actions()) {
        if (!a->isVisible())
            continue;
        QRect r = actionGeometry(a);
        // Actions with no valid geometry, or lying outside the updated rectangle, are skipped.
        if (!r.isValid() || !event->rect().intersects(r))
            continue;
        MenuItemLook look;
        look.caption = a->text();
        look.shortcut = a->shortcut().toString(QKeySequence::NativeText);
        if (!a->icon().isNull())
            look.icon = a->icon().pixmap(16, 16);
        look.enabled = a->isEnabled();
        look.checked = a->isCheckable() && a->isChecked();
        look.separator = a->isSeparator();
        look.isDefault = a == defaultAction();
        look.rightToLeft = layoutDirection() == Qt::RightToLeft;
        // A separator is never drawn as selected, even when it is the active action.
        const bool selected = !look.separator && a == activeAction();
        DrawMenuItem(p, look, r, selected);
        if (a->menu()) {
            // The submenu arrow, which the system draws for owner-drawn items.
            const int cx = r.right() - 8, cy = r.center().y();
            p.setPen(Qt::NoPen);
            p.setBrush(look.enabled ? MenuColours::Text() : MenuColours::DisabledText());
            // The arrow is a triangle 8 pixels tall, pointing right, centred on the row with its
            // base 8 pixels in from the right edge.
            p.drawPolygon(QPolygon({QPoint(cx, cy - 4), QPoint(cx + 4, cy), QPoint(cx, cy + 4)}));
        }
    }
    p.setPen(MenuColours::DisabledText());
    p.setBrush(Qt::NoBrush);
    // Shrinking by one pixel keeps the border's right and bottom lines inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SetupMenuDrawing(QMenu* menu)
{
    if (!menu)
        return;
    // Submenus are handled before their parent menu repaints.
    for (QAction* a : menu->actions())
        if (a->menu())
            SetupMenuDrawing(a->menu());
    menu->update();
}
