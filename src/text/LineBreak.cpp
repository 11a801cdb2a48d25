#include "text/LineBreak.h"

#include <algorithm>
#include <cstring>

namespace ascii {

namespace {

const char* Find(const char* p, char c, std::size_t n)
{
    return static_cast<const char*>(std::memchr(p, c, n));
}

} // namespace

std::size_t FindLineBreak(std::string_view text, std::size_t from)
{
    // memchr looks for one byte only. Searching the whole rest of the text
    // for LF before looking for CR would scan to the end on every line of a
    // CR-only text; within a window each byte is scanned at most twice, and
    // a window well over a mail line keeps the usual CR LF line to the same
    // two short scans.
    constexpr std::size_t kWindow = 256;
    const char* const base = text.data();
    for (std::size_t at = from; at < text.size(); at += kWindow) {
        const std::size_t n = std::min(kWindow, text.size() - at);
        const char* lf = Find(base + at, '\n', n);
        const std::size_t limit = lf ? static_cast<std::size_t>(lf - (base + at)) : n;
        if (const char* cr = Find(base + at, '\r', limit))
            return static_cast<std::size_t>(cr - base);
        if (lf)
            return static_cast<std::size_t>(lf - base);
    }
    return std::string_view::npos;
}

} // namespace ascii
