#include "mail/OrnMsg.h"

#include "mail/LineSplitter.h"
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
    if (ClearRawMailAfterParse)
        RawMail.clear();
    else
        RawMail.assign(lines.begin(), lines.end());
    ParseLines(lines);
}

void TOrnMsg::ParseRawMail()
{
    if (RawMail.empty())
        return;
    // The parse reads views into lines that stay put while it runs: RawMail's
    // own strings, taken over when RawMail is emptied after the parse anyway
    // (a failed parse then leaves it empty too), else a copy, so a handler
    // run by the event pump cannot pull them away.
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
    for (const std::string& l : held) {
        if (ascii::FindLineBreak(l) == std::string::npos) {
            lines.push_back(l);
        } else {
            for (std::string_view part : SplitLineViews(l))
                lines.push_back(part);
        }
    }
    ParseLines(lines);
}

void TOrnMsg::ParseLines(TLineSpan lines)
{
    if (lines.empty())
        return;
    Headers.clear();
    std::size_t bytes = 0;
    for (std::string_view l : lines) {
        if (l.empty() || Headers.size() >= MaxHeaderLines || bytes + l.size() > MaxHeaderBytes)
            break;
        bytes += l.size();
        Headers.emplace_back(l);
    }
    if (!Headers.empty()) {
        ParseHeaderFields();
    } else {
        ContentType = "TEXT/PLAIN";
        ContentTransferEncoding = "7BIT";
    }
    ParsePart(lines, 0);
}
