#pragma once

#include <string>
#include <string_view>

// Texts are byte strings that may hold Big5 or UTF-8 bytes: only the ASCII
// letters A-Z and a-z ever fold, and bytes >= 0x80 never change or count as
// blanks. Every layer trims and folds through these, so a file, a reply and
// a header agree on what a blank is.
namespace ascii {

// A byte that trimming drops: the blank and everything below it (controls, NUL).
constexpr bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Drops blanks and control bytes (<= ' ') from both ends.
std::string Trim(std::string_view s);
// The same trim as a view into `s`, for looking at a line in place.
std::string_view TrimmedView(std::string_view s);

// Only 'A'-'Z' become 'a'-'z'; every other byte stays.
constexpr char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
// Only 'a'-'z' become 'A'-'Z'; every other byte stays.
constexpr char UpperChar(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Only 'A'-'Z' fold to lower case; every other byte stays.
std::string Lower(std::string_view s);
// Only 'a'-'z' fold to upper case; every other byte stays.
std::string Upper(std::string_view s);

// Equal once A-Z are folded; other bytes must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b);

// CR and LF become blanks, so a value written into a line-based file or a
// header cannot start a line of its own.
std::string OneLine(std::string_view s);

// Every byte but the unreserved ones of RFC 3986 (A-Z a-z 0-9 - . _ ~) and
// those in `keep` becomes %XX, so a value put into a URL cannot add a part
// of its own ("?", "&", "#", a blank).
std::string PercentEncode(std::string_view s, std::string_view keep = {});

} // namespace ascii
