/*
 * Computes a dragged window's next top-left from the cursor's move since the last step, then
 * optionally snaps each side to the screen edge it has come near while moving toward it.
 */
#include "skin/WindowDrag.h"

QPoint WindowDrag::Step(const QRect& window, QPoint origin, QPoint cursor, QSize screen, bool autostick)
{
    int top = window.top() + (cursor.y() - origin.y());
    int left = window.left() + (cursor.x() - origin.x());
    if (autostick) {
        const int w = window.width(), h = window.height();
        if (top < 10 && cursor.y() < origin.y())
            top = 0;
        if (left < 10 && cursor.x() < origin.x())
            left = 0;
        // E.g. screen width 1024, window width 200, left reaching 820 while moving right: 1024 -
        // 1020 = 4 < 10, so left becomes 824.
        if (screen.width() - (left + w) < 10 && cursor.x() > origin.x())
            left = screen.width() - w;
        if (screen.height() - (top + h) < 10 && cursor.y() > origin.y())
            top = screen.height() - h;
    }
    return QPoint(left, top);
}
