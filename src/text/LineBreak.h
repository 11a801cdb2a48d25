#pragma once

#include <cstddef>
#include <string_view>

namespace ascii {

// Position of the first CR or LF at or after `from`, or npos. Linear in what
// it passes over whatever the mix of CR, LF and CR LF, so a text that breaks
// its lines with CR alone splits as fast as one with CR LF.
std::size_t FindLineBreak(std::string_view text, std::size_t from = 0);

} // namespace ascii
