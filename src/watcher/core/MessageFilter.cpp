#include "watcher/core/MessageFilter.h"

#include "config/Settings.h"
#include "config/StringLists.h"
#include "text/AsciiText.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool EntryMatches(const std::string& text, const std::string& entry)
{
    const std::string padded = text + " ";
    if (entry.find(' ') == std::string::npos) {
        // The order of the tests is the matcher's own; the result does not
        // depend on it.
        if (Contains(padded, entry + " "))
            return true;
        for (const char* sep : {",", ";", "|", "/"})
            if (Contains(text, entry + sep))
                return true;
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = entry.find(' ', start);
        if (blank == std::string::npos) {
            // An empty last word (the entry ends with a blank) is never found.
            const std::string last = entry.substr(start);
            return !last.empty() && Contains(text, last);
        }
        if (!Contains(padded, entry.substr(start, blank - start) + " "))
            return false;
        start = blank + 1;
    }
}

} // namespace

namespace MessageFilter {

bool PassesFilter(std::string_view text, const TStringList& list)
{
    const std::string folded = ascii::Lower(text);
    for (const std::string& entry : list.Items())
        if (EntryMatches(folded, ascii::Lower(entry)))
            return false;
    return true;
}

int SpamFilterResult(const Settings& settings, const TStringList& filterList, std::string_view subject,
                     std::string_view from, std::int64_t sizeBytes)
{
    if (!settings.filter)
        return 0;
    int result = 0;
    if (!PassesFilter(subject, filterList))
        result |= BySubject;
    if (settings.auth_fltr && !PassesFilter(from, filterList))
        result |= BySender;
    if (settings.max_size != 0 && sizeBytes / 1024 > settings.max_size)
        result |= BySize;
    return result;
}

} // namespace MessageFilter
