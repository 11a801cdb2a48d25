#pragma once

// Dates as a message header writes them, in the local zone.

#include <chrono>
#include <ctime>
#include <string>

std::string PadNumber(long long n, int width);
std::string ZoneText();                                      // zone of local time now
std::string ZoneTextForOffset(int minutesEastOfUtc);         // "GMT", "+0800", "-0530"
std::string FormatMailDate(std::chrono::system_clock::time_point moment);

// The local time at t under the zone in force now (TZ is read again).
std::tm LocalTm(std::time_t t);
