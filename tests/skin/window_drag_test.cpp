/*
 * Checks WindowDrag::Step, which places a dragged window from its rectangle, the drag origin, the
 * cursor and the screen size, with and without sticking to the screen edges.
 */
#include "skin/WindowDrag.h"

#include <gtest/gtest.h>

TEST(WindowDrag, FollowsTheCursorWithoutAutostick)
{
    // The window moves by cursor minus origin: 100 + (3 - 10) = 93 and 200 + (25 - 10) = 215.
    EXPECT_EQ(WindowDrag::Step(QRect(100, 200, 50, 40), {10, 10}, {3, 25}, {800, 600}, false), QPoint(93, 215));
    EXPECT_EQ(WindowDrag::Step(QRect(15, 5, 50, 40), {10, 10}, {3, 5}, {800, 600}, false), QPoint(8, 0));
}

TEST(WindowDrag, SidesStickOnlyWhileMovingTowardsThem)
{
    const QSize screen(800, 600);
    struct Case {
        QRect window;
        QPoint origin, cursor, want;
    } cases[] = {
        {QRect(15, 300, 50, 40), {100, 100}, {93, 100}, {0, 300}},       // left 15 -> 8: sticks
        {QRect(8, 300, 50, 40), {100, 100}, {101, 100}, {9, 300}},       // moving away from the left
        {QRect(300, 15, 50, 40), {100, 100}, {100, 92}, {300, 0}},       // top
        {QRect(740, 300, 50, 40), {100, 100}, {103, 100}, {750, 300}},   // right: 800 - 793 < 10
        {QRect(745, 300, 50, 40), {100, 100}, {99, 100}, {744, 300}},    // leaving the right edge
        {QRect(300, 550, 50, 40), {100, 100}, {100, 103}, {300, 560}},   // bottom
        {QRect(300, 300, 50, 40), {100, 100}, {120, 120}, {320, 320}},   // far from every edge
    };
    // A side sticks when the moved window comes within 10 pixels of it while moving towards it. In
    // the right case the right edge lands at 793, 7 short of 800, so x becomes 750. Moving away,
    // as in the second and fifth cases, keeps the plain move.
    for (const Case& c : cases)
        EXPECT_EQ(WindowDrag::Step(c.window, c.origin, c.cursor, screen, true), c.want)
            << c.window.x() << "," << c.window.y();
}
