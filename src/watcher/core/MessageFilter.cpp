#include "watcher/core/MessageFilter.h"

#include "config/Settings.h"
#include "config/StringLists.h"
#include "mail/HeaderFields.h"
#include "mail/OrnMsg.h"
#include "text/AsciiText.h"
#include "watcher/core/DisplayText.h"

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

// A header field of the message as shown: its encoded words in their
// charsets.
std::string Shown(const TOrnMsg& msg, std::string_view field, std::string_view key)
{
    std::string line;
    const std::string raw = FindHeader(key, msg.Headers, line) ? HeaderValue(key, line) : std::string();
    return DisplayText::HeaderField(field, raw);
}

} // namespace

namespace MessageFilter {

bool PassesFilter(std::string_view text, const TStringList& list)
{
    // Entries typed in the dialog are UTF-8, older files hold Big5, and a
    // subject comes in its sender's charset: as bytes the same word in two
    // charsets never matches, and a Big5 pair whose second byte is a letter
    // or a separator matches words the text does not hold. Both sides are
    // read as the program reads undeclared text (UTF-8, else Big5), which
    // leaves UTF-8 as it is.
    const std::string folded = ascii::Lower(DisplayText::ToUtf8(text));
    for (const std::string& entry : list.Items())
        if (EntryMatches(folded, ascii::Lower(DisplayText::ToUtf8(entry))))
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

int SpamFilterResult(const Settings& settings, const TStringList& filterList, const TOrnMsg& msg)
{
    return SpamFilterResult(settings, filterList, Shown(msg, msg.Subject, "SUBJECT:"), Shown(msg, msg.From, "FROM:"),
                            msg.Size);
}

} // namespace MessageFilter
