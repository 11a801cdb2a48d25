#pragma once

#include <cstddef>
#include <string>

namespace mirla::test {

// Reproducible bytes of every value (NUL, CR, LF, high bytes included), so an
// attachment survives a mail round trip only if every byte does.
inline std::string BinaryBytes(std::size_t n, unsigned seed)
{
    std::string b(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = char(seed >> 16);
    }
    return b;
}

}  // namespace mirla::test
