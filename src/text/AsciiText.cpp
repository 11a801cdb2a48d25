/*
 * Implements the byte-wise text helpers: each walks the bytes once and changes only ASCII letters,
 * CR and LF, or bytes outside the URL-unreserved set, leaving multibyte text intact.
 */
#include "text/AsciiText.h"

namespace ascii {

std::string_view TrimmedView(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    // An all-blank input ends with b == e and gives an empty view.
    while (b < e && IsBlankOrControl(s[b]))
        ++b;
    while (e > b && IsBlankOrControl(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string Trim(std::string_view s)
{
    return std::string(TrimmedView(s));
}

std::string Lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = LowerChar(c);
    return r;
}

std::string Upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = UpperChar(c);
    return r;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Folding never changes a length, so different sizes cannot match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i]))
            return false;
    return true;
}

std::string OneLine(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c == '\r' || c == '\n')
            c = ' ';
    return r;
}

std::string PercentEncode(std::string_view s, std::string_view keep)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        // A NUL byte is encoded as %00 even when keep contains one.
        if (unreserved || (c != 0 && keep.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            // High nibble then low: a blank becomes %20, byte 0xE4 becomes %E4.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace ascii
