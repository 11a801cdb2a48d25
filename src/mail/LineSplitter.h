#pragma once

// Line splitting used everywhere in the library: breaks at CR LF, at a lone
// CR and at a lone LF; a final line break does not start another line.

#include "text/LineBreak.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Splits `text`, the next piece of a text arriving in pieces, handing each
// whole line to `line` as a view valid during the call (into `text` when the
// line lies in this piece, else into `pending`). What the piece's end cuts
// waits in `pending`; a CR at its end in `afterCR`, so that an LF starting
// the next piece is part of the same break.
template <class OnLine>
void FeedLines(std::string_view text, std::string& pending, bool& afterCR, OnLine&& line)
{
    std::size_t i = 0;
    if (afterCR && !text.empty()) {
        afterCR = false;
        if (text[0] == '\n')
            i = 1;
    }
    while (i < text.size()) {
        const std::size_t j = ascii::FindLineBreak(text, i);
        if (j == std::string_view::npos) {
            pending.append(text.substr(i));
            return;
        }
        if (pending.empty()) {
            line(text.substr(i, j - i));
        } else {
            pending.append(text.substr(i, j - i));
            line(std::string_view(pending));
            pending.clear();
        }
        if (text[j] == '\r' && j + 1 == text.size())
            afterCR = true;
        i = text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n' ? j + 2 : j + 1;
    }
}

// Splits text into lines as it arrives in pieces (a CR at the end of one
// piece and an LF at the start of the next are one break).
class TLineSplitter {
public:
    explicit TLineSplitter(std::vector<std::string>& lines) : lines_(lines) {}
    void Feed(std::string_view text);
    void Finish();
private:
    std::vector<std::string>& lines_;
    std::string current_;
    bool afterCR_ = false;
};

void SplitLinesInto(std::string_view text, std::vector<std::string>& lines);
std::vector<std::string> SplitLines(std::string_view text);

// Lines seen in place, as views into text held elsewhere. The parser walks a
// fetched message this way, so a large message is never copied line by line
// into strings of its own.
using TLineSpan = std::span<const std::string_view>;
// The same split as SplitLines, as views into `text` (which must outlive them).
std::vector<std::string_view> SplitLineViews(std::string_view text);
// Views of the given lines, each one line (they hold no line break).
std::vector<std::string_view> LineViews(const std::vector<std::string>& lines);
