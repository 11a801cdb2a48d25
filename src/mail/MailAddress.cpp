/*
 * Takes header address text apart and puts it back together with plain string scans. It pulls out
 * addresses and display names, removes comments and quoted strings, splits lists at commas, and
 * splits one mailbox while following quotes, escapes and comment nesting. FormatAddressList and
 * SplitAddressList drop quoted strings before splitting, so a comma inside quotes never starts a
 * new entry. Each entry then goes through ExtractAddress, and for the formatted list also through
 * ExtractDisplayName.
 */
#include "mail/MailAddress.h"

#include "mail/HeaderWords.h"
#include "text/AsciiText.h"
#include "text/Utf8Text.h"

namespace {

// Splits at every comma with no regard to quotes or brackets, and keeps empty pieces: "a,,b" gives
// "a", "", "b", and an empty text gives one empty piece.
std::vector<std::string> SplitAtComma(std::string_view s)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t c = s.find(',', start);
        parts.emplace_back(s.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start));
        if (c == std::string_view::npos)
            break;
        start = c + 1;
    }
    return parts;
}

} // namespace

std::string RemoveChar(std::string_view text, char c)
{
    std::string r;
    r.reserve(text.size());
    for (char x : text)
        if (x != c)
            r.push_back(x);
    return r;
}

// Drops each q-delimited run together with its delimiters, so "x \"Doe, J\" <j@x>" leaves "x
// <j@x>". A q with no partner is dropped alone and the text after it is kept. A result that is
// only blanks comes back empty.
std::string RemoveQuoted(std::string_view text, char q)
{
    std::string r;
    r.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != q) {
            r.push_back(text[i++]);
            continue;
        }
        std::size_t close = text.find(q, i + 1);
        i = close == std::string_view::npos ? i + 1 : close + 1;
    }
    if (ascii::Trim(r).empty())
        return {};
    return r;
}

// A ")" with no "(" before it is plain text; a "(" with no ")" after it ends
// the comment removal, so every text ends.
std::string ExtractAddress(std::string_view text, bool withBrackets)
{
    std::string s;
    s.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '(') {
            std::size_t close = text.find(')', i + 1);
            if (close == std::string_view::npos) {
                s.append(text.substr(i));
                break;
            }
            i = close + 1;
            continue;
        }
        s.push_back(text[i++]);
    }
    s = ascii::Trim(s);
    // Only the first "<" counts; when no ">" follows it, the trimmed text is kept as it is, "<"
    // included.
    std::size_t lt = s.find('<');
    if (lt != std::string::npos) {
        std::size_t gt = s.find('>', lt + 1);
        if (gt != std::string::npos)
            s = s.substr(lt + 1, gt - lt - 1);
    }
    if (withBrackets)
        return "<" + s + ">";
    return s;
}

// Takes out the first <...> part, then, if a (...) comment is left, keeps only that comment's
// content; quotes and apostrophes are stripped last. "\"Jo\" <jo@x>" gives Jo, and "jo@x (Jo Lee)"
// gives Jo Lee.
std::string ExtractDisplayName(std::string_view text, bool withQuotes)
{
    std::string s(text);
    std::size_t lt = s.find('<');
    if (lt != std::string::npos) {
        std::size_t gt = s.find('>', lt + 1);
        if (gt != std::string::npos)
            s.erase(lt, gt - lt + 1);
    }
    std::size_t lp = s.find('(');
    if (lp != std::string::npos) {
        std::size_t rp = s.find(')', lp + 1);
        if (rp != std::string::npos)
            s = s.substr(lp + 1, rp - lp - 1);
    }
    s = ascii::Trim(RemoveChar(RemoveChar(s, '"'), '\''));
    if (withQuotes)
        return "\"" + s + "\"";
    return s;
}

std::string FormatAddressList(std::string_view text)
{
    std::string s = RemoveQuoted(text, '"');
    std::string r;
    for (const std::string& e : SplitAtComma(s)) {
        if (ascii::Trim(e).empty())
            continue;   // "a, b," names two addresses, not three
        if (!r.empty())
            r += ", ";
        // The name is read from the decoded entry, the address from the raw one.
        r += ExtractDisplayName(DecodeHeaderWords(e), true);
        r += " ";
        r += ExtractAddress(e, true);
    }
    return r;
}

std::string UnquoteDisplayName(std::string_view name)
{
    // In Big5 a backslash may be the second byte of a character: text that
    // is not UTF-8 is read in pairs from each lead byte on.
    const bool big5 = !IsUtf8(name);
    std::string out;
    out.reserve(name.size());
    bool quoted = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A lead byte at the very end has no partner and is handled as a single byte.
        if (big5 && c >= 0x81 && i + 1 < name.size()) {
            out.append(name.substr(i++, 2));
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // Inside quotes a backslash is dropped and the byte after it is copied as it is: the
        // quoted name "A\"B" comes out as A"B.
        if (quoted && c == '\\' && i + 1 < name.size()) {
            const unsigned char next = static_cast<unsigned char>(name[i + 1]);
            if (big5 && next >= 0x81)
                continue;   // the pair is copied at the next step
            out.push_back(name[++i]);
            continue;
        }
        out.push_back(name[i]);
    }
    // A quote that never closes: nothing was quoted, the name stays.
    if (quoted)
        return std::string(name);
    return out;
}

TMailbox SplitMailbox(std::string_view raw)
{
    TMailbox box;
    std::string bare;                    // the text outside comments
    std::string_view comment;            // the first comment's content
    bool quoted = false;
    int depth = 0;                       // comment nesting
    std::size_t commentStart = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Inside a quoted string or a comment, a backslash takes the next byte with it, so an
        // escaped quote or parenthesis never toggles state. Outside comments the pair is kept in
        // the address text.
        if ((quoted || depth > 0) && c == '\\' && i + 1 < raw.size()) {
            if (depth == 0)
                bare.append(raw.substr(i, 2));
            ++i;
            continue;
        }
        if (depth == 0 && c == '"')
            quoted = !quoted;
        if (!quoted && c == '(') {
            if (depth++ == 0)
                commentStart = i + 1;
        } else if (!quoted && c == ')' && depth > 0) {
            // Only the first outermost comment to close becomes the name: "jo@x (Jo) (x)" gives
            // name Jo and address jo@x. A ")" with no open comment is plain text.
            if (--depth == 0 && comment.data() == nullptr)
                comment = raw.substr(commentStart, i - commentStart);
            continue;
        } else if (!quoted && depth == 0 && c == '<') {
            std::size_t end = i;
            while (end > 0 && ascii::IsBlankOrControl(raw[end - 1]))
                --end;
            // Only blanks and control bytes just before the "<" are cut; the name keeps its quotes
            // and leading blanks. Anything after the ">" is ignored.
            box.Name = std::string(raw.substr(0, end));
            const std::size_t gt = raw.find('>', i + 1);
            if (gt != std::string_view::npos)
                box.Address = ascii::Trim(std::string(raw.substr(i + 1, gt - i - 1)));
            return box;
        }
        if (depth == 0)
            bare.push_back(c);
    }
    box.Address = ascii::Trim(bare);
    box.Name = ascii::Trim(std::string(comment));
    return box;
}

std::vector<std::string> SplitAddressList(std::string_view text)
{
    std::string s = RemoveChar(text, ' ');
    if (s.empty())
        return {};
    s = ascii::Lower(RemoveQuoted(s, '"'));
    std::vector<std::string> r;
    for (const std::string& e : SplitAtComma(s))
        r.push_back(ExtractAddress(e, false));
    return r;
}
