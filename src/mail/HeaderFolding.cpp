#include "mail/HeaderFolding.h"

#include "mail/HeaderWords.h"
#include "text/AsciiText.h"

namespace {

constexpr std::size_t kFoldAt = 78;
constexpr std::size_t kLineMax = 998;
// RFC 2047: a line holding encoded words, and one encoded word.
constexpr std::size_t kEncodedLine = 76;
constexpr std::size_t kEncodedWord = 75;

// The text in pieces at the blanks a fold may replace: every piece after
// the first starts with such a blank and holds more than blanks. No break
// before `from`.
std::vector<std::string> BlankPieces(std::string_view text, std::size_t from)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i + 1 < text.size(); ++i) {
        if (text[i] == ' ' && text[i + 1] != ' ') {
            pieces.emplace_back(text.substr(start, i - start));
            start = i;
        }
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

// Pieces joined into lines of at most `width` where the pieces allow.
std::vector<std::string> Pack(std::vector<std::string> pieces, std::size_t width)
{
    std::vector<std::string> lines;
    for (std::string& p : pieces) {
        if (!lines.empty() && lines.back().size() + p.size() <= width)
            lines.back() += p;
        else
            lines.push_back(std::move(p));
    }
    return lines;
}

// Lines still beyond the limit are folded at their own blanks, and what no
// blank breaks is cut: a longer line is refused by servers, the value's
// extra blank is not.
std::vector<std::string> Limit(std::vector<std::string> lines, std::size_t nameSize)
{
    std::vector<std::string> out;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].size() <= kLineMax) {
            out.push_back(std::move(lines[n]));
            continue;
        }
        for (std::string& l : Pack(BlankPieces(lines[n], n == 0 ? nameSize : 0), kLineMax)) {
            while (l.size() > kLineMax) {
                out.push_back(l.substr(0, kLineMax));
                l = " " + l.substr(kLineMax);
            }
            out.push_back(std::move(l));
        }
    }
    return out;
}

// The list's elements between commas that separate addresses.
std::vector<std::string_view> SplitAddresses(std::string_view list)
{
    std::vector<std::string_view> out;
    bool quoted = false, angle = false;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if ((quoted || depth > 0) && c == '\\') {
            ++i;
        } else if (quoted) {
            quoted = c != '"';
        } else if (c == '(') {
            ++depth;
        } else if (depth > 0) {
            depth -= c == ')';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            angle = true;
        } else if (c == '>') {
            angle = false;
        } else if (c == ',' && !angle) {
            out.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(list.substr(std::min(start, list.size())));
    return out;
}

bool IsUtf8(std::string_view charset)
{
    return ascii::EqualsNoCase(charset, "UTF-8") || ascii::EqualsNoCase(charset, "UTF8");
}

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::vector<std::string> FoldAddressField(std::string_view name, std::string_view list)
{
    std::string line = std::string(name) + std::string(list);
    if (line.size() <= kFoldAt)
        return {std::move(line)};
    // A blank after the comma is where the fold goes; unfolded, the list
    // reads as before (blanks between addresses carry no meaning).
    const std::vector<std::string_view> elements = SplitAddresses(list);
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::string comma = i + 1 < elements.size() ? "," : "";
        const std::string_view e = elements[i];
        const std::string_view trimmed = ascii::TrimmedView(e);
        if (i == 0)
            pieces.push_back(std::string(name) + std::string(e) + comma);
        else if (trimmed.empty())
            pieces.back() += std::string(e) + comma;
        else
            pieces.push_back(" " + std::string(e.substr(e.find(trimmed.front()))) + comma);
    }
    return Limit(Pack(std::move(pieces), kFoldAt), name.size());
}

std::vector<std::string> FoldTextField(std::string_view name, std::string_view text)
{
    std::string line = std::string(name) + std::string(text);
    if (line.size() <= kFoldAt)
        return {std::move(line)};
    return Limit(Pack(BlankPieces(line, name.size()), kFoldAt), name.size());
}

std::vector<std::string> EncodedWordField(std::string_view name, std::string_view charset, std::string_view bytes)
{
    std::string single = std::string(name) + EncodeHeaderWord(charset, bytes);
    if (single.size() <= kEncodedLine)
        return {std::move(single)};
    const std::size_t overhead = charset.size() + 7;   // "=?" charset "?B?" ... "?="
    const bool utf8 = IsUtf8(charset);
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t lead = lines.empty() ? name.size() : 1;
        const std::size_t room = std::min(kEncodedWord, kEncodedLine > lead ? kEncodedLine - lead : 0);
        std::size_t take = std::min((room > overhead ? (room - overhead) / 4 : 0) * 3, bytes.size() - pos);
        if (utf8 && pos + take < bytes.size()) {
            // Back to the start of the character the cut would split.
            std::size_t k = take;
            while (k > 0 && take - k < 3 && IsContinuation(bytes[pos + k]))
                --k;
            if (!IsContinuation(bytes[pos + k]))
                take = k;
        }
        if (take == 0) {
            // A charset name too long for the line: one character a word.
            take = 1;
            while (utf8 && pos + take < bytes.size() && take < 4 && IsContinuation(bytes[pos + take]))
                ++take;
        }
        const std::string word = EncodeHeaderWord(charset, bytes.substr(pos, take));
        lines.push_back(lines.empty() ? std::string(name) + word : " " + word);
        pos += take;
    }
    return lines;
}
