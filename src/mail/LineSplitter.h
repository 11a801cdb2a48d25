#pragma once

// Line splitting used everywhere in the library: breaks at CR LF, at a lone
// CR and at a lone LF; a final line break does not start another line.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
