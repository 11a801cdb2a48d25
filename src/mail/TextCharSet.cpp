/*
 * Scans the subject and every line: all-ASCII text is ISO-8859-1, and it is UTF-8 only when every
 * non-ASCII part validates.
 */
#include "mail/TextCharSet.h"

#include "text/Utf8Text.h"

std::string CharSetOfText(std::string_view subject, const TTextLines& lines)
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
