#include "FindInSkin.h"

#include "LineReader.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace {

std::string& BaseDir()
{
    static std::string dir;
    return dir;
}

bool IsComment(const std::string& line)
{
    return !line.empty() && (line[0] == '#' || line[0] == ';');
}

// The trimmed text before the first "=" (empty when there is none).
std::string NameOf(const std::string& line)
{
    std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return {};
    return TrimText(std::string_view(line).substr(0, eq));
}

std::string Resolve(std::string value)
{
    std::string base = BaseDir();
    if (base.empty())
        return value;
    while (!base.empty() && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    std::string full = base + "/" + value;
    std::error_code ec;
    if (std::filesystem::is_regular_file(full, ec))
        return full;
    return value;
}

std::string Find(const std::string& path, std::string_view section, std::string_view key,
                 bool resolve, bool ownSectionOnly)
{
    std::string wanted = LowerAscii(key);
    if (wanted.empty())
        return {};
    LineReader reader(path, kMaxLineLength);
    std::string line;
    bool tooLong = false;

    bool inSearch = section.empty();
    bool first = true;   // the section header line itself
    while (reader.Next(line, tooLong)) {
        if (tooLong || line.empty() || IsComment(line))
            continue;
        if (!inSearch) {
            if (EqualsNoCase(line, section)) {
                inSearch = true;
                first = true;
            } else {
                continue;
            }
        }
        if (ownSectionOnly && !section.empty() && !first && line[0] == '[')
            return {};
        first = false;
        if (EqualsNoCase(NameOf(line), wanted)) {
            std::string value = TrimText(std::string_view(line).substr(line.find('=') + 1));
            return resolve ? Resolve(std::move(value)) : value;
        }
    }
    return {};
}

}  // namespace

std::string FindInSkin(const std::string& path, std::string_view section, std::string_view key,
                       bool resolve)
{
    return Find(path, section, key, resolve, false);
}

std::string FindInOwnSection(const std::string& path, std::string_view section,
                             std::string_view key, bool resolve)
{
    return Find(path, section, key, resolve, true);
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
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

std::string LowerAscii(std::string_view s)
{
    std::string out(s);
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
