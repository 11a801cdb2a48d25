#include "config/IniFile.h"

#include "config/SettingsFileReader.h"
#include "config/LineReader.h"
#include "text/AsciiText.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

bool IsComment(std::string_view line)
{
    return !line.empty() && (line[0] == '#' || line[0] == ';');
}

// The trimmed text before the first "=", lower-cased, into `name` (empty
// when there is none); reuses its room, as every line of the file goes
// through here.
void FoldedNameOf(std::string_view line, std::string& name)
{
    name.clear();
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    for (char c : ascii::TrimmedView(line.substr(0, eq)))
        name.push_back(ascii::LowerChar(c));
}

// What one entry of an unordered_map costs beyond its key's text: the node
// (link, cached hash, key and value objects), the allocator's header and
// the entry's share of the bucket array.
constexpr std::size_t kMapEntryBytes = 128;

std::size_t EntryBytes(const std::string& key)
{
    // Short keys live inside the string object.
    return kMapEntryBytes + (key.size() > 15 ? key.size() + 1 : 0);
}

// Appends `i` to `index` and returns how much its room grew.
std::size_t Push(std::vector<std::uint32_t>& index, std::uint32_t i)
{
    const std::size_t before = index.capacity();
    index.push_back(i);
    return (index.capacity() - before) * sizeof(std::uint32_t);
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
    std::string line, name;
    bool tooLong = false;
    // Checked before each line, so the read stops as soon as what is held
    // (text, line table and indexes with their slack) passes the cap.
    while (StoredBytes() <= kMaxStoredBytes && reader.Next(line, tooLong)) {
        // Empty, comment and overlong lines never take part in a lookup.
        if (tooLong || line.empty() || IsComment(line))
            continue;
        const auto index = static_cast<std::uint32_t>(lines_.size());
        lines_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(line.size())});
        text_ += line;
        if (line[0] == '[') {
            indexBytes_ += Push(brackets_, index);
            std::string folded = ascii::Lower(line);
            const std::size_t bytes = EntryBytes(folded);
            if (headers_.try_emplace(std::move(folded), index).second)
                indexBytes_ += bytes;
        }
        FoldedNameOf(line, name);
        if (name.empty())
            continue;   // no key of that name can be asked for
        auto [at, added] = keys_.try_emplace(name);
        if (added)
            indexBytes_ += EntryBytes(name);
        indexBytes_ += Push(at->second, index);
    }
}

std::size_t IniFile::StoredBytes() const
{
    return text_.capacity() + lines_.capacity() * sizeof(Line) + indexBytes_;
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
    const auto k = keys_.find(ascii::Lower(key));
    if (k == keys_.end())
        return {};
    // The search starts at the header itself and, unless asked otherwise,
    // runs to the end of the file, past later section headers.
    std::size_t first = 0, end = lines_.size();
    if (!section.empty()) {
        // The header is compared with the whole raw line: trailing blanks count.
        if (section[0] == '[') {
            auto it = headers_.find(ascii::Lower(section));
            if (it == headers_.end())
                return {};
            first = it->second;
        } else {
            while (first < lines_.size() && !ascii::EqualsNoCase(LineAt(first), section))
                ++first;
            if (first == lines_.size())
                return {};
        }
        if (ownSectionOnly) {
            auto next = std::upper_bound(brackets_.begin(), brackets_.end(), first);
            if (next != brackets_.end())
                end = *next;
        }
    }
    const Index& setting = k->second;
    auto at = std::lower_bound(setting.begin(), setting.end(), first);
    if (at == setting.end() || *at >= end)
        return {};
    std::string_view line = LineAt(*at);
    std::string value = ascii::Trim(line.substr(line.find('=') + 1));
    return resolveIn.empty() ? value : Resolve(std::move(value), resolveIn);
}
