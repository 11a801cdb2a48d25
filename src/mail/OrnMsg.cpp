#include "mail/OrnMsg.h"

#include "mail/LineSplitter.h"
#include "mail/MessageParser.h"
#include "text/LineBreak.h"

void TOrnMsg::SetRawMail(const std::vector<std::string>& lines)
{
    RawMail = lines;
    ParseRawMail();
}

void TOrnMsg::SetRawMail(std::vector<std::string>&& lines)
{
    RawMail = std::move(lines);
    ParseRawMail();
}

void TOrnMsg::SetRawMail(TLineSpan lines)
{
    // RawMail would be emptied at the end of the parse: copies of the lines
    // are made only when it is kept.
    RawMail.clear();
    std::uint64_t bytes = 0;
    for (std::string_view l : lines)
        bytes += l.size() + 2;
    ParseLines(lines, bytes, !ClearRawMailAfterParse);
}

void TOrnMsg::ParseRawMail()
{
    if (RawMail.empty())
        return;
    // The parse reads views into lines that stay put while it runs: RawMail's
    // own strings, taken over when RawMail is emptied after the parse anyway
    // (a failed parse then leaves it empty too), else a copy.
    std::vector<std::string> held;
    if (ClearRawMailAfterParse) {
        held = std::move(RawMail);
        RawMail.clear();
    } else {
        held = RawMail;
    }
    // Every step sees one line per element: a line still holding a line
    // break is viewed as the lines it holds.
    std::vector<std::string_view> lines;
    lines.reserve(held.size());
    std::uint64_t bytes = 0;
    for (const std::string& l : held) {
        bytes += l.size() + 2;
        if (ascii::FindLineBreak(l) == std::string::npos) {
            lines.push_back(l);
        } else {
            for (std::string_view part : SplitLineViews(l))
                lines.push_back(part);
        }
    }
    ParseLines(lines, bytes, false);
}

void TOrnMsg::ParseLines(TLineSpan lines, std::uint64_t bytes, bool keepLines)
{
    TMessageParser parser(*this, bytes, keepLines);
    for (std::string_view l : lines)
        parser.Line(l);
    parser.Finish();
}
