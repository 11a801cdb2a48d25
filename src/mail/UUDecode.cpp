/*
 * Decodes uuencode. UUValue maps one character to six bits, DecodeUULine packs those bits into
 * bytes for one data line, and FindUUBegin scans lines for the "begin" line that opens a block. A
 * character outside the alphabet throws EDecodeError out of either decoder.
 */
#include "mail/UUDecode.h"

#include "text/AsciiText.h"

#include <algorithm>

int UUValue(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    // Backquote and space both stand for zero.
    if (u == '`' || u == ' ')
        return 0;
    if (u >= 33 && u <= 95)
        return u - 32;
    throw EDecodeError("Oops...");
}

std::string DecodeUULine(std::string_view line)
{
    if (line.empty())
        return {};
    int n = UUValue(line[0]);
    std::string_view data = line.substr(1);
    // A full count of 45 needs all 60 data characters; fewer is an error.
    if (n == 45) {
        if (data.size() < 60)
            throw EDecodeError("Oops...");
    }
    // A line carries at most 45 bytes in 60 characters: a longer line or a
    // larger count is cut there instead of overrunning the line.
    if (data.size() > 60)
        data = data.substr(0, 60);
    std::size_t want = static_cast<std::size_t>(n > 45 ? 45 : n);
    std::string out;
    out.reserve(want);
    unsigned acc = 0;
    int bits = 0;
    for (char c : data) {
        // Six bits go in per character and a byte leaves once eight are pending, so 4 characters
        // give 3 bytes and 60 give 45.
        acc = (acc << 6) | static_cast<unsigned>(UUValue(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (out.size() < want)
                out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

TUUBegin FindUUBegin(TLineSpan lines, std::size_t from)
{
    TUUBegin r;
    for (std::size_t i = from; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        if (l.size() <= 10 || ascii::Lower(l.substr(0, 5)) != "begin")
            continue;
        // The three digits at offsets 6 to 8 are the mode; the name starts at offset 10 and is
        // kept to 64 characters.
        std::string_view mode = l.substr(6, 3);
        if (!std::all_of(mode.begin(), mode.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        int m = std::stoi(std::string(mode));
        if (m < 1 || m > 776)
            continue;
        r.Found = true;
        r.Index = i;
        r.Name = std::string(l.substr(10, 64));
        return r;
    }
    return r;
}
