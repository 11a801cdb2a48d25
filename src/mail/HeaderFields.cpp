/*
 * Reads header fields from lines already split out of a message. It finds a field by its
 * upper-case key, joins its continuation lines, and picks out parameter values, the boundary and
 * where the body starts. FindHeaderIn and BodyStart are templates shared by the vector and
 * TLineSpan overloads. ReadPartHeaders combines them into a part's type, encoding, charset and
 * name, with TEXT/PLAIN and 7BIT when those fields are absent.
 */
#include "mail/HeaderFields.h"

#include "mail/HeaderWords.h"
#include "mail/OrnMsg.h"
#include "text/AsciiText.h"

#include <algorithm>

namespace {

bool StartsWithUpper(std::string_view line, std::string_view key)
{
    if (line.size() < key.size())
        return false;
    // Only the line is upper-cased, so a key holding a lower-case letter never matches.
    for (std::size_t i = 0; i < key.size(); ++i)
        if (ascii::UpperChar(line[i]) != key[i])
            return false;
    return true;
}

bool IsBlankLine(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), ascii::IsBlankOrControl);
}

// One body for both kinds of line list (strings and views).
template <class Lines>
bool FindHeaderIn(std::string_view key, const Lines& lines, std::string& line)
{
    std::size_t i = 0;
    // Empty lines before the header are skipped, and the search covers at most MaxHeaderLines
    // lines from the first non-empty one.
    while (i < lines.size() && lines[i].empty())
        ++i;
    const std::size_t limit = std::min(lines.size(), i + TOrnMsg::MaxHeaderLines);
    for (; i < limit; ++i) {
        std::string_view l = lines[i];
        if (l.empty())
            return false;
        if (!StartsWithUpper(l, key))
            continue;
        // A header line is never longer than the header block may be; an
        // endless line is cut rather than copied whole.
        line.assign(l.substr(0, TOrnMsg::MaxHeaderBytes));
        for (std::size_t j = i + 1; j < lines.size() && j < i + TOrnMsg::MaxHeaderLines; ++j) {
            std::string_view next = lines[j];
            // Continuation lines start with a space or tab. Each is trimmed and appended with no
            // blank between, and appending stops once the line passes MaxHeaderBytes.
            if (next.empty() || (next[0] != ' ' && next[0] != '\t'))
                break;
            if (line.size() > TOrnMsg::MaxHeaderBytes)
                break;
            line += ascii::Trim(next);
        }
        return true;
    }
    return false;
}

// Index of the first body line: past the header block and the blank lines
// after it.
template <class Lines>
std::size_t BodyStart(const Lines& lines)
{
    std::size_t i = 0;
    while (i < lines.size() && !IsBlankLine(lines[i]))
        ++i;
    while (i < lines.size() && IsBlankLine(lines[i]))
        ++i;
    return i;
}

} // namespace

bool FindHeader(std::string_view key, const std::vector<std::string>& lines, std::string& line)
{
    return FindHeaderIn(key, lines, line);
}

bool FindHeader(std::string_view key, TLineSpan lines, std::string& line)
{
    return FindHeaderIn(key, lines, line);
}

std::string HeaderValue(std::string_view key, std::string_view line)
{
    // The key may match anywhere in the line. The value is what follows it, trimmed and cut at the
    // first semicolon, so for a parameter key it still starts with "=".
    std::size_t p = ascii::Upper(line).find(key);
    if (p == std::string::npos)
        return {};
    std::string v = ascii::Trim(line.substr(p + key.size()));
    std::size_t semi = v.find(';');
    if (semi != std::string::npos)
        v = ascii::Trim(std::string_view(v).substr(0, semi));
    return v;
}

std::string BoundaryOf(std::string_view line)
{
    std::size_t p = ascii::Upper(line).find("BOUNDARY");
    if (p == std::string::npos)
        return {};
    // At most 72 characters after the word are read, and the first one, normally "=", is dropped.
    // For boundary="abc" this leaves "abc" after the quotes go, and the result is "--abc".
    std::string s = ascii::Trim(line.substr(p + 8, 72));
    if (!s.empty())
        s.erase(0, 1);
    s = ascii::Trim(s);
    if (!s.empty() && s[0] == '"') {
        s.erase(0, 1);
        std::size_t q = s.find('"');
        if (q != std::string::npos)
            s.resize(q);
    }
    std::size_t semi = s.find(';');
    if (semi != std::string::npos)
        s.resize(semi);
    s = ascii::Trim(s);
    if (s.empty())
        return {};
    return "--" + s;
}

void StripHeaderBlock(std::vector<std::string>& lines)
{
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(BodyStart(lines)));
}

TLineSpan StripHeaderBlock(TLineSpan lines)
{
    return lines.subspan(BodyStart(lines));
}

TPartHeaders ReadPartHeaders(TLineSpan lines)
{
    TPartHeaders h;
    std::string line;
    if (FindHeader("CONTENT-TYPE:", lines, line)) {
        h.ContentType = ascii::Upper(HeaderValue("CONTENT-TYPE:", line));
        h.Name = HeaderValue("NAME", line);
        std::string cs = HeaderValue("CHARSET", line);
        // A charset value that doesn't start with the "=" HeaderValue leaves is not taken.
        if (!cs.empty() && cs[0] == '=')
            h.Charset = ascii::Trim(StripQuotes(ascii::Trim(std::string_view(cs).substr(1))));
    } else {
        h.ContentType = "TEXT/PLAIN";
    }
    h.Encoding = FindHeader("CONTENT-TRANSFER-ENCODING:", lines, line)
                     ? ascii::Upper(HeaderValue("CONTENT-TRANSFER-ENCODING:", line))
                     : "7BIT";
    if (h.Name.empty() && FindHeader("CONTENT-DISPOSITION:", lines, line))
        h.Name = HeaderValue("FILENAME", line);
    if (!h.Name.empty()) {
        // This drops the "=" that HeaderValue kept; then the quotes go and encoded words are
        // decoded.
        std::string n = h.Name.substr(1);
        std::size_t semi = n.find(';');
        if (semi != std::string::npos)
            n = ascii::Trim(std::string_view(n).substr(0, semi));
        h.Name = DecodeHeaderWords(StripQuotes(n));
    }
    h.Name = ascii::Trim(h.Name);
    return h;
}

std::string StripQuotes(std::string_view s)
{
    auto isQuote = [](char c) { return c == '"' || c == '\''; };
    if (!s.empty() && isQuote(s.front()))
        s.remove_prefix(1);
    if (!s.empty() && isQuote(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}
