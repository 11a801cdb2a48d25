#pragma once

#include <cstdint>
#include <string>

// One reminder of QoRemind.ini. `date` and `time` use the day-number form:
// `date` counts whole days since 30 December 1899 (day 0), `time` is the
// fraction of a day (0.5 = noon). DateTime.h converts to and from calendar
// dates and clock times.
struct TRemind {
    double date = 0;           // day on which the reminder is due
    double time = 0;           // hour and minute at which it is due
    std::string text;          // one line
    // Repeat: 0 = once, 1 = every day, 2 = every week, 3 = every month,
    // 4 = every year.
    uint8_t rappel = 0;

    bool operator==(const TRemind&) const = default;
};
