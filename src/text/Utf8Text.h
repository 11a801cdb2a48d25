#pragma once

#include <cstddef>
#include <string_view>

// UTF-8 as the texts of the program are checked for it: the watcher keeps
// texts as bytes, which are UTF-8, or Big5 where they are not valid UTF-8.

// Length of the UTF-8 sequence starting at `i`, or 0 when none starts there.
std::size_t Utf8Length(std::string_view s, std::size_t i);
bool IsUtf8(std::string_view s);
// True when some byte is 0x80 or above.
bool HasNonAscii(std::string_view s);
