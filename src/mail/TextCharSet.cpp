#include "mail/TextCharSet.h"

#include "mail/TextLines.h"
#include "text/Utf8Text.h"

namespace {

template <class Lines>
std::string CharSetOfLines(std::string_view subject, const Lines& lines)
{
    bool wide = HasNonAscii(subject);
    bool utf8 = IsUtf8(subject);
    for (std::string_view l : lines) {
        if (!HasNonAscii(l))
            continue;
        wide = true;
        utf8 = utf8 && IsUtf8(l);
    }
    if (!wide)
        return "ISO-8859-1";
    return utf8 ? "UTF-8" : "Big5";
}

} // namespace

std::string CharSetOfText(std::string_view subject, const std::vector<std::string>& lines)
{
    return CharSetOfLines(subject, lines);
}

std::string CharSetOfText(std::string_view subject, const TTextLines& lines) { return CharSetOfLines(subject, lines); }
