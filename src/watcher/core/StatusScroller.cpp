/*
 * Runs one tick of the status line's scroll: it updates the counters in StatusLine and returns the
 * text and offset to paint, or nothing when this tick paints nothing.
 */
#include "watcher/core/StatusScroller.h"

#include "config/Settings.h"

std::optional<ScrollPaint> StatusScroller::DoScroll(StatusLine& s, bool busy, int speed, int minScroll)
{
    if (busy)
        return std::nullopt;
    const std::optional<ScrollSpeed> pace = ScrollSpeedOf(speed);
    const int pause = pace ? pace->PauseTicks : 0;
    if (minScroll != 0) {
        ++s.ScrollTicks;
        // With a known speed, the counter wraps to zero after minScroll times TicksPerMinute
        // ticks, and that tick paints nothing.
        if (pace && s.ScrollTicks == std::int64_t(minScroll) * pace->TicksPerMinute)
            s.ScrollTicks = 0;
    }
    if (s.ScrollTicks == 0)
        return std::nullopt;
    if (s.ScrollHold) {
        if (pause >= s.ScrollPause + 1)
            ++s.ScrollPause;
        s.ScrollHold = pause != s.ScrollPause;
        if (s.ScrollHold)
            return std::nullopt;
    }
    ++s.ScrollOffset;
    // A restart prefers a pending notice over the status text, consumes it, and rewinds the offset
    // to 0.
    if (s.RestartScroll) {
        s.ScrollText = !s.PendingNotice.empty() ? s.PendingNotice : s.StatusText;
        s.PendingNotice.clear();
        s.ScrollOffset = 0;
        s.ScrollHold = true;
        s.ScrollPause = 30;
    }
    return ScrollPaint {s.ScrollText, s.ScrollOffset};
}
