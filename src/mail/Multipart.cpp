#include "mail/Multipart.h"

#include "mail/HeaderFields.h"
#include "mail/OrnMsg.h"
#include "text/AsciiText.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// A delimiter line may carry trailing blanks or tabs (transport padding);
// without this a padded delimiter would lose the whole body.
bool IsDelimiter(std::string_view line, std::string_view delimiter)
{
    // Every line of a part is tested: most differ already at their first
    // character.
    if (!delimiter.empty() && !line.empty() && line[0] != delimiter[0])
        return false;
    if (line.size() < delimiter.size() || line.compare(0, delimiter.size(), delimiter) != 0)
        return false;
    for (char c : line.substr(delimiter.size()))
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

} // namespace

std::vector<TLineSpan> SplitMultipart(TLineSpan lines, int depth)
{
    std::vector<TLineSpan> leaves;
    if (depth > TOrnMsg::MaxMimeDepth)
        return leaves;   // nested deeper than any real message: dropped
    std::string ctLine;
    if (!FindHeader("CONTENT-TYPE:", lines, ctLine) || ascii::Upper(ctLine).find("MULTIPART") == std::string::npos) {
        leaves.push_back(lines);
        return leaves;
    }
    lines = StripHeaderBlock(lines);
    const std::string delimiter = BoundaryOf(ctLine);
    const std::string closing = delimiter + "--";
    std::size_t i = 0;
    while (i < lines.size() && !IsDelimiter(lines[i], delimiter))
        ++i;
    // What lies between two delimiters is one run of lines: each collection
    // is a view from `start` up to the delimiter that ends it.
    auto flush = [&](std::size_t start, std::size_t end) {
        for (TLineSpan leaf : SplitMultipart(lines.subspan(start, end - start), depth + 1))
            leaves.push_back(leaf);
    };
    std::size_t start = std::min(i + 1, lines.size());
    bool collectUntested = false;
    for (++i; i < lines.size(); ++i) {
        if (collectUntested) {
            collectUntested = false;
            continue;
        }
        if (IsDelimiter(lines[i], closing))
            break;
        if (IsDelimiter(lines[i], delimiter)) {
            flush(start, i);
            start = i + 1;
            collectUntested = true;
        }
    }
    flush(start, std::min(i, lines.size()));
    return leaves;
}
