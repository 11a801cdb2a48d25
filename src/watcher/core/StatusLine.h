#pragma once

#include "watcher/core/CheckTexts.h"

#include <cstdint>
#include <string>

// The status line's state, kept by the watcher session. PaintText's result
// sets RestartScroll; the window's handlers (ShowErr, HideHint, the check
// cycle) change the texts and flags directly. Plain data so the check cycle
// can change it without the skin layer's painting code.
struct StatusLine {
    std::string StatusText = CheckTexts::Disconnected; // what the line means; hint, tray tip
    std::string ScrollText;                  // the text being scrolled
    std::string PendingNotice;               // one-shot text such as a button hint
    bool RestartScroll = false;              // next step starts a pass with StatusText
    bool ScrollHold = true;                  // pausing between passes
    int ScrollPause = 0;                     // ticks already paused
    int ScrollOffset = 0;                    // pixels scrolled in this pass
    std::int64_t ScrollTicks = 0;            // tick counter for min_scroll
};
