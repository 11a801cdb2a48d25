#include "mail/LineSplitter.h"

#include "mail/HugePages.h"

#include "text/LineBreak.h"

void TLineSplitter::Feed(std::string_view text)
{
    FeedLines(text, current_, afterCR_, [this](std::string_view line) { lines_.emplace_back(line); });
}

void TLineSplitter::Finish()
{
    if (!current_.empty())
        lines_.push_back(std::move(current_));
    current_.clear();
    afterCR_ = false;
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
    // Counted first: a guess at the line length would regrow and copy the
    // list for text of short lines (twice the list at the moment of the
    // copy), the very text where the list is largest.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const std::size_t j = ascii::FindLineBreak(text, i);
        if (j == std::string_view::npos)
            break;
        i = j + 1;
        if (text[j] == '\r' && i < text.size() && text[i] == '\n')
            ++i;
    }
    std::vector<std::string_view> lines;
    lines.reserve(count + 1);
    // A large list is filled in huge pages: one fault per 2 MiB, not 512.
    AdviseHugePages(lines.data(), lines.capacity() * sizeof(std::string_view));
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = ascii::FindLineBreak(text, i);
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
