#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// One drag step of a borderless skinned window: the window follows the
// cursor, and with autostick a side snaps to the screen edge it is within 10
// pixels of, but only while the window moves towards that edge.
struct WindowDrag {
    // window: the window's current geometry; origin: cursor position at the
    // last step (DragOrigin); cursor: the cursor now. Returns the new top-left.
    // The caller then sets DragOrigin = cursor.
    static QPoint Step(const QRect& window, QPoint origin, QPoint cursor, QSize screen, bool autostick);
};
