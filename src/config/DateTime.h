#pragma once

// Day-number dates and times as TRemind holds them: a date is the count of
// days since 30 December 1899 (negative before it), a time the fraction of
// a day. Years run from 1 to 9999 (proleptic Gregorian calendar).

struct CalendarDate {
    int year = 1899;
    int month = 12;
    int day = 30;
    bool operator==(const CalendarDate&) const = default;
};

struct ClockTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const ClockTime&) const = default;
};

// False (and `out` untouched) when the date does not exist.
bool TryEncodeDate(int year, int month, int day, double& out);
// The calendar date of the whole-day part of `date` (the part toward minus
// infinity, so a time fraction never moves the day).
CalendarDate DecodeDate(double date);

// False (and `out` untouched) when hour, minute or second is out of range.
bool TryEncodeTime(int hour, int minute, int second, double& out);
// The clock time of the fraction-of-a-day part of `time`, rounded to the
// nearest second so that values that went through floating point arithmetic
// do not lose a minute (0.99999 of a minute stays the same minute).
ClockTime DecodeTime(double time);
