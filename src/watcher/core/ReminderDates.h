#pragma once

#include "config/TRemind.h"

#include <optional>

// The calendar rules of reminders, apart from any clock or window: when a
// reminder is due and where a repeating one goes next. Dates and times are
// the day-number form TRemind holds (config/DateTime.h).
namespace ReminderDates {

// A moment of the local wall clock: the day number of today and the time of
// day as a fraction of a day.
struct LocalMoment {
    double date = 0;
    double time = 0;
};

// Due when today is after the reminder's day, or is its day and the clock
// has reached its time. Only today's date and the time of day count, so a
// clock that jumped (a resume, a time-zone change) still finds every
// reminder whose moment has passed.
bool IsDue(const TRemind& reminder, const LocalMoment& now);

// Codes 1 to 4 repeat; 0 and codes nothing defines are shown once.
inline bool Repeats(int rappel) { return rappel >= 1 && rappel <= 4; }

// The day of the next occurrence after `date`, one period on: a day, a
// week, the same day of the next month, the same day of the next year.
// A day that the next month (year) lacks, such as the 31st or 29 February,
// goes on to the first month (year) that has it, as calendars do. Nothing
// when the rule does not repeat (0) or when the next day lies beyond the
// calendar (after 31 December 9999).
std::optional<double> NextDate(double date, int rappel);

} // namespace ReminderDates
