/*
 * Checks the status line's tick function. Each DoScroll call gets the line, a busy flag and two
 * numbers, and returns a paint (text and offset) only on ticks where something should be drawn.
 * The tests pin down the pause before the text moves, the order in which a restart takes the
 * pending notice and then the status, and the ticks that paint nothing.
 */
#include "watcher/core/StatusScroller.h"

#include <gtest/gtest.h>

TEST(StatusScroller, PausesThenScrollsOnePixelPerTick)
{
    StatusLine s; // holding, pause 0, as at creation
    s.StatusText = "HELLO";
    s.ScrollText = "WELCOME";
    int quiet = 0;
    std::optional<ScrollPaint> p;
    while (!(p = StatusScroller::DoScroll(s, false, 0, 20)))
        ++quiet;
    // The loop counts calls that paint nothing. The 100th call is the first to paint, so 99 were
    // quiet, and it already moves the text to offset 1.
    EXPECT_EQ(quiet, 99); // the 100th tick ends the pause and moves
    EXPECT_EQ(p->text, "WELCOME");
    EXPECT_EQ(p->offset, 1);
    p = StatusScroller::DoScroll(s, false, 0, 20);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->offset, 2);

    // Busy: nothing at all changes.
    const StatusLine before = s;
    // While busy the call paints nothing and leaves the offset and tick count as they were. The
    // copy taken just before is what the fields are compared with.
    EXPECT_FALSE(StatusScroller::DoScroll(s, true, 0, 20));
    EXPECT_EQ(s.ScrollOffset, before.ScrollOffset);
    EXPECT_EQ(s.ScrollTicks, before.ScrollTicks);
}

TEST(StatusScroller, RestartTakesThePendingNoticeOnceThenTheStatus)
{
    StatusLine s;
    s.ScrollHold = false;
    // A restart paints at offset 0 on this same call, whatever tick count was left over.
    s.ScrollTicks = 5;
    s.StatusText = "STATUS";
    s.PendingNotice = "NOTICE";
    s.RestartScroll = true;
    auto p = StatusScroller::DoScroll(s, false, 0, 20);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text, "NOTICE");
    EXPECT_EQ(p->offset, 0);
    EXPECT_TRUE(s.PendingNotice.empty());
    EXPECT_TRUE(s.ScrollHold);
    // The restart sets the pause to 30, so 70 quiet-or-moving ticks remain before the text moves.
    EXPECT_EQ(s.ScrollPause, 30);
    s.RestartScroll = false; // as PaintText at offset 0 reports

    // 70 ticks of pause remain (100 - 30); the 70th moves.
    int quiet = 0;
    while (!(p = StatusScroller::DoScroll(s, false, 0, 20)))
        ++quiet;
    EXPECT_EQ(quiet, 69);
    EXPECT_EQ(p->text, "NOTICE");

    // The notice was used up by the first restart, so the next restart falls back to StatusText.
    s.RestartScroll = true; // the pass ended
    p = StatusScroller::DoScroll(s, false, 0, 20);
    EXPECT_EQ(p->text, "STATUS");
}

TEST(StatusScroller, MinScrollSkipsOneTickPerCycle)
{
    StatusLine s;
    s.ScrollHold = false;
    int skipped = 0;
    // RestartScroll is cleared on every tick, so one pass runs on. Over two cycles of 40000 ticks
    // exactly two ticks paint nothing.
    for (int i = 0; i < 40000 * 2; ++i) {
        s.RestartScroll = false;
        if (!StatusScroller::DoScroll(s, false, 0, 20))
            ++skipped;
    }
    EXPECT_EQ(skipped, 2);

    StatusLine still;
    still.ScrollHold = false;
    // With 1 and 0 as the last two arguments, no tick ever paints.
    for (int i = 0; i < 1000; ++i)
        EXPECT_FALSE(StatusScroller::DoScroll(still, false, 1, 0));
}
