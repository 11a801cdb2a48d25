/*
 * Converts between calendar dates or clock times and the day-number doubles of DateTime.h. A valid
 * date is turned into days since 1970-01-01 by DaysFromCivil and shifted by kEpochOffset; decoding
 * reverses the shift through CivilFromDays. A time is its seconds of the day over 86400.
 */
#include "config/DateTime.h"

#include <cmath>

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's
// algorithm), and back.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // January and February count as months of the previous year, so the leap day falls last in a
    // year; CivilFromDays adds that year back for months 1 and 2.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

CalendarDate CivilFromDays(long long z)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {int(y + (m <= 2)), int(m), int(d)};
}

// Day number 0 (30 December 1899) in days since 1970-01-01.
const long long kEpochOffset = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, double& out)
{
    // The month is checked before DaysInMonth runs, so its table is never indexed out of range;
    // 2023-02-29 fails, 2024-02-29 passes.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    // Example: 1970-01-01 is 0 days, minus kEpochOffset (-25569), giving 25569.
    out = double(DaysFromCivil(year, unsigned(month), unsigned(day)) - kEpochOffset);
    return true;
}

CalendarDate DecodeDate(double date)
{
    if (!std::isfinite(date))
        return {};
    double day = std::floor(date);
    if (day < -693593.0 || day > 2958465.0)   // outside 0001-01-01 .. 9999-12-31
        return {};
    return CivilFromDays((long long)day + kEpochOffset);
}

bool TryEncodeTime(int hour, int minute, int second, double& out)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    out = double(hour * 3600 + minute * 60 + second) / 86400.0;
    return true;
}

ClockTime DecodeTime(double time)
{
    if (!std::isfinite(time))
        return {};
    double frac = std::fabs(time - std::trunc(time));
    // Example: -1.25 leaves a fraction of 0.25, which is 06:00:00; 0.999999 rounds to 86400
    // seconds and is held at 86399 (23:59:59) rather than wrapping to midnight.
    long long secs = std::llround(frac * 86400.0);
    if (secs >= 86400)
        secs = 86399;
    return {int(secs / 3600), int(secs / 60 % 60), int(secs % 60)};
}
