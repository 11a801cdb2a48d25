/*
 * Implements TTextLines's storage. push_back appends a line's bytes to one buffer and records the
 * cumulative end offset, so line i spans ends_[i-1] to ends_[i]. AppendSplit and the constructors
 * all go through push_back, while ReplaceFront rewrites the buffer and shifts every offset.
 */
#include "mail/TextLines.h"

#include "text/LineBreak.h"

#include <limits>
#include <stdexcept>

TTextLines::TTextLines(std::initializer_list<std::string_view> lines) { append(lines.begin(), lines.end()); }

TTextLines::TTextLines(const std::vector<std::string>& lines) { append(lines.begin(), lines.end()); }

void TTextLines::push_back(std::string_view line)
{
    // Offsets are 32-bit: a text past 4 GiB is no text anyone reads, and the
    // message size cap keeps fetched mail far below it.
    if (line.size() > std::numeric_limits<std::uint32_t>::max() - bytes_.size())
        throw std::length_error("text too large");
    bytes_.append(line);
    ends_.push_back(std::uint32_t(bytes_.size()));
}

void TTextLines::AppendSplit(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t j = ascii::FindLineBreak(text, i);
        if (j == std::string_view::npos) {
            push_back(text.substr(i));
            return;
        }
        // For "a\r\nb\rc\n" this yields "a", "b" and "c"; the CR LF pair is skipped below as a
        // single break.
        push_back(text.substr(i, j - i));
        i = j + 1;
        if (text[j] == '\r' && i < text.size() && text[i] == '\n')
            ++i;
    }
}

void TTextLines::ReplaceFront(std::string_view line)
{
    if (empty()) {
        push_back(line);
        return;
    }
    const std::size_t old = ends_[0];
    if (line.size() > std::numeric_limits<std::uint32_t>::max() - (bytes_.size() - old))
        throw std::length_error("text too large");
    // With ends {2, 5} ("ab", "cde"), replacing the front line by "x" gives ends {1, 4}.
    bytes_.replace(0, old, line);
    for (std::uint32_t& e : ends_)
        e = std::uint32_t(e - old + line.size());
}

void TTextLines::clear()
{
    // Both are cleared together, so size() and the offsets stay consistent.
    bytes_.clear();
    ends_.clear();
}

void TTextLines::reserve(std::size_t lines, std::size_t bytes)
{
    ends_.reserve(lines);
    bytes_.reserve(bytes);
}

std::vector<std::string> TTextLines::ToVector() const { return std::vector<std::string>(begin(), end()); }

bool operator==(const TTextLines& a, const std::vector<std::string>& b)
{
    // Compares line by line rather than byte buffers, since the vector holds separate strings.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}
