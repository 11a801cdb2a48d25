/*
 * Parses skin values: SkinStrToInt reads one integer in decimal or hexadecimal, TraiteInt splits
 * "x, y" pairs through it, and ParseSkinColour splits three channels. Every failure throws
 * SkinConversionError carrying the whole original text.
 */
#include "skin/SkinValues.h"

#include <algorithm>
#include <cstdint>

SkinConversionError::SkinConversionError(const std::string& value)
    : std::runtime_error("'" + value + "' is not a valid integer value"), value_(value)
{
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only blank and tab count here, unlike ascii::Trim, which drops every byte up to the blank.
std::string trimBlanks(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

} // namespace

int SkinStrToInt(const std::string& text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Leading blanks are skipped, but trailing ones fail because every later byte must be a digit:
    // "12 " throws.
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Empty text, or a sign or prefix with nothing after it ("-", "$", "0x"), throws.
    if (i >= n)
        throw SkinConversionError(text);
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        const int d = hex ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0)
            throw SkinConversionError(text);
        v = v * (hex ? 16 : 10) + std::uint64_t(d);
        // Checking after each digit keeps v within 32 bits, so the 64-bit accumulator cannot
        // overflow.
        if (v > 0xFFFFFFFFull)
            throw SkinConversionError(text);
    }
    if (hex) {
        // Hexadecimal covers the full 32 bits, as the bit pattern of an int.
        const auto bits = std::int32_t(std::uint32_t(v));
        return negative ? -bits : bits;
    }
    // "-2147483648" is accepted, "2147483648" throws.
    if (negative ? v > 2147483648ull : v > 2147483647ull)
        throw SkinConversionError(text);
    // Negating in 64 bits lets 2147483648 become the int minimum without overflow.
    return negative ? int(-std::int64_t(v)) : int(v);
}

void TraiteInt(const std::string& value, int& x, int& y)
{
    if (value.empty()) {
        x = 0;
        y = 0;
        return;
    }
    const auto comma = value.find(',');
    if (comma == std::string::npos) {
        x = SkinStrToInt(value);
        return;
    }
    // x is assigned before y is parsed, so a bad y leaves x already changed.
    x = SkinStrToInt(value.substr(0, comma));
    y = SkinStrToInt(value.substr(comma + 1));
}

void TraiteInt(const std::string& value, SkinPair& pair)
{
    TraiteInt(value, pair.x, pair.y);
}

QColor ParseSkinColour(const std::string& value)
{
    const auto c1 = value.find(',');
    if (c1 == std::string::npos)
        throw SkinConversionError(value);
    const auto c2 = value.find(',', c1 + 1);
    if (c2 == std::string::npos)
        throw SkinConversionError(value);
    const auto channel = [](const std::string& part) {
        // E.g. "300, -5, 128" gives 255, 0, 128.
        return std::clamp(SkinStrToInt(trimBlanks(part)), 0, 255);
    };
    const int r = channel(value.substr(0, c1));
    const int g = channel(value.substr(c1 + 1, c2 - c1 - 1));
    // The third part runs to the end, so "1,2,3,4" hands "3,4" to SkinStrToInt, which throws.
    const int b = channel(value.substr(c2 + 1));
    return QColor(r, g, b);
}
