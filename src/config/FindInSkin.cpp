/*
 * Provides one-lookup wrappers over IniFile, a process-wide reader base folder and ASCII text
 * helpers. Each FindInSkin or FindInOwnSection call reads and indexes the whole file again.
 */
#include "FindInSkin.h"

#include "IniFile.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace {

std::string& BaseDir()
{
    // This is a function-local static created on first use; the reference that ReaderBaseDir
    // returns sees every later SetReaderBaseDir.
    static std::string dir;
    return dir;
}

}  // namespace

std::string FindInSkin(const std::string& path, std::string_view section, std::string_view key,
                       bool resolve)
{
    return IniFile(path).Find(section, key, resolve);
}

std::string FindInOwnSection(const std::string& path, std::string_view section,
                             std::string_view key, bool resolve)
{
    return IniFile(path).FindInOwnSection(section, key, resolve);
}

const std::string& ReaderBaseDir()
{
    return BaseDir();
}

void SetReaderBaseDir(std::string dir)
{
    BaseDir() = std::move(dir);
}

std::string TrimText(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    // Every byte up to the blank is trimmed, control bytes included; the unsigned cast keeps bytes
    // from 0x80 up, so a tab, blank and CR around "a b" leave "a b".
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    // Only A to Z change; UTF-8 and other bytes stay as they are, as in EqualsNoCase.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

int ParseInt(std::string_view s, int fallback)
{
    std::string t = TrimText(s);
    std::string_view v = t;
    // from_chars takes no plus sign, so one is dropped first: "+5" gives 5, while "+-5", a lone
    // "+", "12abc" or a value beyond int give the fallback.
    if (v.size() > 1 && v[0] == '+' && v[1] != '-')
        v.remove_prefix(1);
    if (v.empty())
        return fallback;
    int out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size())
        return fallback;
    return out;
}
