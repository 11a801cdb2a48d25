/*
 * Turns the speed, minutes and timeout settings into the scroller's pace, the check interval and
 * the network wait limit.
 */
#include "config/Settings.h"

#include <algorithm>

std::optional<ScrollSpeed> ScrollSpeedOf(int speed)
{
    static constexpr ScrollSpeed kSpeeds[] = {
        {30, 100, 2000},
        {15, 200, 4000},
        {5, 600, 12000},
    };
    if (speed < 0 || speed >= int(std::size(kSpeeds)))
        return std::nullopt;
    return kSpeeds[speed];
}

int CheckIntervalMs(int minutes)
{
    // The largest value, 35000 minutes, gives 2,100,000,000 ms, which still fits a 32-bit int.
    return std::clamp(minutes, 1, 35000) * 60000;
}

int WaitLimitMs(int timeout)
{
    return timeout > 0 ? timeout : 60000;
}
