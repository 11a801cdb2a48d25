#include "text/LineBreak.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ascii {

std::size_t FindLineBreak(std::string_view text, std::size_t from)
{
    // One pass that looks for both bytes at once: each byte is read once
    // whatever the mix of CR, LF and CR LF, and a mail line of 78 bytes
    // costs five compares of 16 bytes rather than two library calls.
    if (from >= text.size())
        return std::string_view::npos;
    const char* const base = text.data();
    const char* p = base + from;
    const char* const end = base + text.size();
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (hits)
            return static_cast<std::size_t>(p - base) + static_cast<std::size_t>(__builtin_ctz(hits));
    }
#endif
    for (; p < end; ++p)
        if (*p == '\r' || *p == '\n')
            return static_cast<std::size_t>(p - base);
    return std::string_view::npos;
}

} // namespace ascii
