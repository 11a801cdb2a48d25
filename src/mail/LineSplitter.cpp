#include "mail/LineSplitter.h"

#include "mail/HugePages.h"

#include "text/LineBreak.h"

void TLineSplitter::Feed(std::string_view text)
{
    std::size_t i = 0;
    if (afterCR_ && !text.empty()) {
        afterCR_ = false;
        if (text[0] == '\n')
            i = 1;
    }
    while (i < text.size()) {
        std::size_t j = ascii::FindLineBreak(text, i);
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
