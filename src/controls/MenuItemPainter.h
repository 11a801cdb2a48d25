#pragma once

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QString>

// What the owner-drawn menu needs to know of one item.
struct MenuItemLook {
    QString caption;  // "&" underlines the next character
    QString shortcut; // drawn right-aligned
    QPixmap icon;     // already see-through where it should be; may be null
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    bool isDefault = false; // the menu's default item: bold caption
    bool rightToLeft = false;
};

// The main window's menu look: a light text area, a 20-pixel icon gutter, a
// framed selection, a drawn check mark and Tahoma captions.
namespace MenuColours {
inline QColor TextBackground() { return QColor(249, 248, 247); }
inline QColor Gutter() { return QColor(219, 216, 209); }
inline QColor SelectedFill() { return QColor(182, 189, 210); }
inline QColor SelectedFrame() { return QColor(0, 0, 128); }
inline QColor Text() { return QColor(0, 0, 0); }
inline QColor DisabledText() { return QColor(128, 128, 128); }
inline QColor Separator() { return QColor(209, 209, 209); }
inline QColor CheckMark() { return QColor(0, 0, 0); }
} // namespace MenuColours

constexpr int kMenuGutterWidth = 20;

// Draws one menu item into R. Rectangles and lines follow the Windows
// drawing rules the look was designed with: right and bottom edges, and the
// end point of a line, are not drawn.
void DrawMenuItem(QPainter& painter, const MenuItemLook& item, const QRect& R, bool selected);
