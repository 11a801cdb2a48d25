#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TOrnMsg;
class TStringList;
struct Settings;

// The word matcher of the spam list and the pop-up killer list, and the
// spam decision the viewer acts on. Texts and entries compare as
// characters (each read as UTF-8, else Big5); case folds ASCII letters
// only.
namespace MessageFilter {

// True when no entry of `list` matches `text`. An entry without blanks
// matches where it is followed by a blank, ",", ";", "|", "/" or the end of
// the text (anything may precede it); an entry of several words matches
// when every word but the last is followed by a blank or the end, and the
// last occurs anywhere.
bool PassesFilter(std::string_view text, const TStringList& list);

// Why a message is filtered: any non-zero value filters it.
enum Reason : int { BySubject = 1, BySender = 2, BySize = 4 };

// The spam decision for a message about to be shown: 0 with `filter` off.
int SpamFilterResult(const Settings& settings, const TStringList& filterList, std::string_view subject,
                     std::string_view from, std::int64_t sizeBytes);
// The same for a message as parsed: its subject and sender as shown, in
// the charsets their encoded words name.
int SpamFilterResult(const Settings& settings, const TStringList& filterList, const TOrnMsg& msg);

} // namespace MessageFilter
