#pragma once

#include <string>
#include <string_view>

// The one reader of every settings file and of a skin's skin.ini.
//
// `section` is a whole header line such as "[account2]" (compared with the
// raw line, ASCII case folded, so "[Account2] " with a trailing blank does
// not match), or empty for none. With a section the key is searched from the
// header to the end of the file, past later headers; without one the first
// matching line of the file wins. Lines starting with "#" or ";" are
// comments. The value is the trimmed text after the first "=". With a
// `resolveIn` folder, a value naming an existing file inside it becomes that
// file's full path; an empty `resolveIn` keeps every value as written. The
// folder is the caller's: the same file read twice gives the same result,
// whatever was read or loaded in between.
//
// Never fails: a missing or unreadable file, a folder, binary garbage or an
// absurdly long line all read as "" (lines longer than kMaxLineLength bytes
// are ignored as a whole). Line ends may be CR LF, LF or CR alone.
std::string FindInSkin(const std::string& path, std::string_view section,
                       std::string_view key, std::string_view resolveIn = {});

// As FindInSkin, but with a section the search stops at the next line that
// starts with "[", so a key missing from its own section is not taken from a
// later one. Used where borrowing another section's value would be wrong
// (an account's password must never be sent to another account's server).
std::string FindInOwnSection(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view resolveIn = {});

inline constexpr std::size_t kMaxLineLength = 64 * 1024;

// A whole trimmed decimal integer (optional sign) that fits 32 bits, else
// `fallback`.
int ParseInt(std::string_view s, int fallback);
// On exactly when the value is "1".
inline bool ParseBool(std::string_view s) { return s == "1"; }
