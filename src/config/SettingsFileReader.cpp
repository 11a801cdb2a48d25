/*
 * Wraps one IniFile lookup per call, and parses whole integers from values read out of settings
 * files.
 */
#include "config/SettingsFileReader.h"

#include "config/IniFile.h"

#include "text/AsciiText.h"

#include <charconv>
#include <system_error>

std::string FindInSkin(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view resolveIn)
{
    return IniFile(path).Find(section, key, resolveIn);
}

std::string FindInOwnSection(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view resolveIn)
{
    return IniFile(path).FindInOwnSection(section, key, resolveIn);
}

int ParseInt(std::string_view s, int fallback)
{
    std::string t = ascii::Trim(s);
    std::string_view v = t;
    // Drops one leading "+" because from_chars rejects it, so "+5" parses; "+-5" and a lone "+"
    // keep their plus and give the fallback.
    if (v.size() > 1 && v[0] == '+' && v[1] != '-')
        v.remove_prefix(1);
    if (v.empty())
        return fallback;
    int out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    // Trailing text such as "12abc", or a value outside the int range, gives the fallback.
    if (ec != std::errc() || end != v.data() + v.size())
        return fallback;
    return out;
}
