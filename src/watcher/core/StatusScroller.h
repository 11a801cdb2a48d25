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
// per tick, at the pace of the `speed` setting (ScrollSpeedOf). The window calls PaintText with the returned text and offset and
// stores its RestartScroll back into the StatusLine.
class StatusScroller
{
public:
    // DoScroll: one tick. Returns what to paint, or nothing when the line
    // stays as it is (busy, skipped tick, or pausing).
    static std::optional<ScrollPaint> DoScroll(StatusLine& s, bool busy, int speed, int minScroll);
};
