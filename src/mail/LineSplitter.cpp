#include "mail/LineSplitter.h"

#include <cstring>

void TLineSplitter::Feed(std::string_view text)
{
    std::size_t i = 0;
    if (afterCR_ && !text.empty()) {
        afterCR_ = false;
        if (text[0] == '\n')
            i = 1;
    }
    while (i < text.size()) {
        std::size_t j = FindLineBreak(text, i);
        if (j == std::string_view::npos) {
            current_.append(text.substr(i));
            return;
        }
        current_.append(text.substr(i, j - i));
        lines_.push_back(std::move(current_));
        current_.clear();
        if (text[j] == '\r') {
            if (j + 1 < text.size()) {
                i = text[j + 1] == '\n' ? j + 2 : j + 1;
            } else {
                afterCR_ = true;
                i = j + 1;
            }
        } else {
            i = j + 1;
        }
    }
}

void TLineSplitter::Finish()
{
    if (!current_.empty())
        lines_.push_back(std::move(current_));
    current_.clear();
    afterCR_ = false;
}

std::size_t FindLineBreak(std::string_view text, std::size_t from)
{
    if (from >= text.size())
        return std::string_view::npos;
    const char* p = text.data() + from;
    std::size_t n = text.size() - from;
    const void* lf = std::memchr(p, '\n', n);
    std::size_t limit = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : n;
    const void* cr = std::memchr(p, '\r', limit);
    if (cr)
        return from + static_cast<std::size_t>(static_cast<const char*>(cr) - p);
    return lf ? from + limit : std::string_view::npos;
}

void SplitLinesInto(std::string_view text, std::vector<std::string>& lines)
{
    TLineSplitter s(lines);
    s.Feed(text);
    s.Finish();
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    SplitLinesInto(text, lines);
    return lines;
}

std::vector<std::string_view> SplitLineViews(std::string_view text)
{
    // Mail lines run up to 78 characters. Room for lines of 32 on average
    // keeps a large message from regrowing and copying the list; reserved
    // room that is never filled is never touched, so it costs no memory.
    std::vector<std::string_view> lines;
    lines.reserve(text.size() / 32 + 1);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = FindLineBreak(text, i);
        if (j == std::string_view::npos) {
            lines.push_back(text.substr(i));
            break;
        }
        lines.push_back(text.substr(i, j - i));
        i = j + 1;
        if (text[j] == '\r' && i < text.size() && text[i] == '\n')
            ++i;
    }
    return lines;
}

std::vector<std::string_view> LineViews(const std::vector<std::string>& lines)
{
    return std::vector<std::string_view>(lines.begin(), lines.end());
}
