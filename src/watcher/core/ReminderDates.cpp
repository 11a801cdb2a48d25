#include "watcher/core/ReminderDates.h"

#include "config/DateTime.h"

#include <cmath>

namespace ReminderDates {

namespace {

int SecondsOfDay(double time)
{
    const ClockTime t = DecodeTime(time);
    return t.hour * 3600 + t.minute * 60 + t.second;
}

// Adds whole days; nothing past the calendar's last day.
std::optional<double> AddDays(double date, int days)
{
    const CalendarDate d = DecodeDate(std::floor(date) + days);
    double out = 0;
    if (!TryEncodeDate(d.year, d.month, d.day, out) || out != std::floor(date) + days)
        return std::nullopt;
    return out;
}

// The same day `months` months on, moving further month by month while
// the month lacks that day (31 January -> 31 March). Twelve months at a time
// for the yearly rule (29 February -> the next leap year).
std::optional<double> SameDayLater(double date, int months)
{
    const CalendarDate from = DecodeDate(std::floor(date));
    long index = long(from.year) * 12 + (from.month - 1);
    // A 31st finds a month within two steps, 29 February a leap year within
    // eight years (two across a century): the bound only ends the search at
    // the end of the calendar.
    for (int step = 0; step < 12; ++step) {
        index += months;
        const long year = index / 12;
        const int month = int(index % 12) + 1;
        if (year > 9999)
            return std::nullopt;
        double out = 0;
        if (TryEncodeDate(int(year), month, from.day, out))
            return out;
    }
    return std::nullopt;
}

} // namespace

bool IsDue(const TRemind& reminder, const LocalMoment& now)
{
    const double today = std::floor(now.date);
    const double day = std::floor(reminder.date);
    if (today != day)
        return today > day;
    return SecondsOfDay(now.time) >= SecondsOfDay(reminder.time);
}

std::optional<double> NextDate(double date, int rappel)
{
    switch (rappel) {
    case 1: return AddDays(date, 1);
    case 2: return AddDays(date, 7);
    case 3: return SameDayLater(date, 1);
    case 4: return SameDayLater(date, 12);
    default: return std::nullopt;
    }
}

} // namespace ReminderDates
