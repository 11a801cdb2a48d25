/*
 * Turns a speed setting into timer tables and steps one status line's scroll state per tick: a
 * minute counter that skips a tick when it wraps, a hold counter that pauses between passes, and a
 * restart that picks the next text and rewinds the offset.
 */
#include "skin/StatusScroller.h"

std::optional<int> StatusScroller::IntervalMs(int speed)
{
    switch (speed) {
    case 0: return 30;
    case 1: return 15;
    case 2: return 5;
    default: return std::nullopt;
    }
}

int StatusScroller::PauseLength(int speed)
{
    switch (speed) {
    case 0: return 100;
    case 1: return 200;
    case 2: return 600;
    default: return 0;
    }
}

std::int64_t StatusScroller::TicksPerMinute(int speed)
{
    switch (speed) {
    case 0: return 2000;
    case 1: return 4000;
    case 2: return 12000;
    default: return 0;
    }
}

std::optional<ScrollPaint> StatusScroller::DoScroll(StatusLine& s, bool busy, int speed, int minScroll)
{
    if (busy)
        return std::nullopt;
    const int pause = PauseLength(speed);
    if (minScroll != 0) {
        ++s.ScrollTicks;
        // With minScroll 2 at speed 0 the counter wraps to 0 after 4000 ticks and that tick paints
        // nothing; with minScroll 0 the counter never moves.
        if (s.ScrollTicks == std::int64_t(minScroll) * TicksPerMinute(speed))
            s.ScrollTicks = 0;
    }
    if (s.ScrollTicks == 0)
        return std::nullopt;
    if (s.ScrollHold) {
        // The hold counts up to PauseLength; since a restart sets it to 30, the pause lasts 70
        // ticks at speed 0.
        if (pause >= s.ScrollPause + 1)
            ++s.ScrollPause;
        s.ScrollHold = pause != s.ScrollPause;
        if (s.ScrollHold)
            return std::nullopt;
    }
    ++s.ScrollOffset;
    if (s.RestartScroll) {
        // A pending notice is shown for one pass in place of the status text, then cleared.
        s.ScrollText = !s.PendingNotice.empty() ? s.PendingNotice : s.StatusText;
        s.PendingNotice.clear();
        s.ScrollOffset = 0;
        s.ScrollHold = true;
        s.ScrollPause = 30;
    }
    return ScrollPaint {s.ScrollText, s.ScrollOffset};
}
