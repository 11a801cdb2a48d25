/*
 * Renders a point in time as an RFC 5322 date in the local time zone, or renders the zone offset
 * alone. PadNumber supplies the zero-filled fields and LocalTm the broken-down local time.
 */
#include "mail/MailDate.h"

// Pads with leading zeros up to width and never cuts a longer number.
std::string PadNumber(long long n, int width)
{
    std::string s = std::to_string(n);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

// Takes whole minutes east of UTC: 0 gives GMT, -330 gives -0530 and 60 gives +0100.
std::string ZoneTextForOffset(int minutes)
{
    if (minutes == 0)
        return "GMT";
    std::string s = minutes > 0 ? "+" : "-";
    int a = minutes < 0 ? -minutes : minutes;
    return s + PadNumber(a / 60, 2) + PadNumber(a % 60, 2);
}

std::tm LocalTm(std::time_t t)
{
    std::tm tm{};
    // tzset reads the zone setting again, so a change made to it while running is used.
    tzset();
    localtime_r(&t, &tm);
    return tm;
}

std::string ZoneText()
{
    std::tm tm = LocalTm(std::time(nullptr));
    // tm_gmtoff is in seconds, hence the division by 60.
    return ZoneTextForOffset(static_cast<int>(tm.tm_gmtoff / 60));
}

// The zone is the one in force at `moment`, so a date from the other side of
// a daylight-saving change carries its own offset.
std::string FormatMailDate(std::chrono::system_clock::time_point moment)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm = LocalTm(std::chrono::system_clock::to_time_t(moment));
    std::string s = days[tm.tm_wday];
    s += ", " + std::to_string(tm.tm_mday) + " " + months[tm.tm_mon] + " "
         + PadNumber(tm.tm_year + 1900, 4) + " " + PadNumber(tm.tm_hour, 2) + ":"
         + PadNumber(tm.tm_min, 2) + ":" + PadNumber(tm.tm_sec, 2) + " "
         + ZoneTextForOffset(static_cast<int>(tm.tm_gmtoff / 60));
    return s;
}
