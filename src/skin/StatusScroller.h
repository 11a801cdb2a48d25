#pragma once

#include "watcher/core/StatusLine.h"

#include <cstdint>
#include <optional>
#include <string>

// What a scroller step asks the window to paint on STATBMP.
struct ScrollPaint {
    std::string text;
    int offset = 0;
};

// The arithmetic of the Scroll timer's handler, without the timer: one call
// per tick. The window calls PaintText with the returned text and offset and
// stores its RestartScroll back into the StatusLine.
class StatusScroller
{
public:
    // Timer interval in ms for speed 0, 1, 2; nothing for other values (the
    // interval then stays as it was).
    static std::optional<int> IntervalMs(int speed);
    // Ticks paused between passes: 100, 200, 600; 0 for other speeds.
    static int PauseLength(int speed);
    // Ticks in one minute: 2000, 4000, 12000; 0 (never wraps) for other speeds.
    static std::int64_t TicksPerMinute(int speed);

    // DoScroll: one tick. Returns what to paint, or nothing when the line
    // stays as it is (busy, skipped tick, or pausing).
    static std::optional<ScrollPaint> DoScroll(StatusLine& s, bool busy, int speed, int minScroll);
};
