#include "config/IniFile.h"

#include "config/FindInSkin.h"
#include "config/LineReader.h"
#include "text/AsciiText.h"

#include <filesystem>
#include <system_error>

namespace {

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
    return ascii::Trim(std::string_view(line).substr(0, eq));
}

std::string Resolve(std::string value, std::string_view base)
{
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    std::string full = std::string(base) + "/" + value;
    std::error_code ec;
    if (std::filesystem::is_regular_file(full, ec))
        return full;
    return value;
}

}  // namespace

IniFile::IniFile(const std::string& path)
{
    LineReader reader(path, kMaxLineLength);
    std::string line;
    bool tooLong = false;
    std::size_t stored = 0;
    while (reader.Next(line, tooLong)) {
        // Empty, comment and overlong lines never take part in a lookup.
        if (tooLong || line.empty() || IsComment(line))
            continue;
        stored += line.size();
        if (stored > kMaxStoredBytes)
            break;
        if (line[0] == '[')
            headers_.try_emplace(ascii::Lower(line), lines_.size());
        lines_.push_back(line);
    }
}

std::string IniFile::Find(std::string_view section, std::string_view key, std::string_view resolveIn) const
{
    return Search(section, key, resolveIn, false);
}

std::string IniFile::FindInOwnSection(std::string_view section, std::string_view key,
                                      std::string_view resolveIn) const
{
    return Search(section, key, resolveIn, true);
}

std::string IniFile::Search(std::string_view section, std::string_view key, std::string_view resolveIn,
                            bool ownSectionOnly) const
{
    std::string wanted = ascii::Lower(key);
    if (wanted.empty())
        return {};
    std::size_t i = 0;
    if (!section.empty()) {
        // The header is compared with the whole raw line: trailing blanks count.
        if (section[0] == '[') {
            auto it = headers_.find(ascii::Lower(section));
            if (it == headers_.end())
                return {};
            i = it->second;
        } else {
            while (i < lines_.size() && !ascii::EqualsNoCase(lines_[i], section))
                ++i;
            if (i == lines_.size())
                return {};
        }
    }
    // The search starts at the header itself and, unless asked otherwise,
    // runs to the end of the file, past later section headers.
    for (std::size_t first = i; i < lines_.size(); ++i) {
        const std::string& line = lines_[i];
        if (ownSectionOnly && !section.empty() && i != first && line[0] == '[')
            return {};
        if (ascii::EqualsNoCase(NameOf(line), wanted)) {
            std::string value = ascii::Trim(std::string_view(line).substr(line.find('=') + 1));
            return resolveIn.empty() ? value : Resolve(std::move(value), resolveIn);
        }
    }
    return {};
}
