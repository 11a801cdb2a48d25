/*
 * Parses one IMAP server response, already split into lines and literals, into an ImapResponse.
 * SplitImapResponse cuts raw bytes into an ImapRaw, taking each literal whose size a line
 * announces. ParseImapResponse checks that shape and runs Parser, which reads through a Cursor
 * that walks one line and, at a literal announcement, jumps to that literal's bytes and then to
 * the next line. Parser tells continuation, untagged and tagged responses apart, then reads values
 * recursively; each failure fills `error` and returns empty. ImapQuoted builds the quoted form of
 * a command argument.
 */
#include "mail/ImapResponse.h"

#include "text/AsciiText.h"

#include <charconv>

namespace {

// Deeper nesting than any real response (a BODYSTRUCTURE stays far below)
// only serves to exhaust the stack.
constexpr int kMaxDepth = 32;

// True only for a non-empty run of ASCII digits; signs, blanks and the empty string fail.
bool IsDigits(std::string_view s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Walks the lines of one response and the literals between them.
class Cursor {
public:
    // Holds the raw response by reference, so it must outlive the cursor; starts at the first byte
    // of the first line.
    explicit Cursor(const ImapRaw& raw) : raw_(raw) {}

    bool AtLineEnd() const { return pos_ >= Line().size(); }
    // The response is fully read only at the end of its last line; the end of an earlier line is
    // where a literal follows.
    bool AtEnd() const { return AtLineEnd() && line_ + 1 >= raw_.lines.size(); }
    // Returns NUL past the line end, so every comparison of Peek with a real character fails there
    // without a separate bounds test.
    char Peek() const { return AtLineEnd() ? '\0' : Line()[pos_]; }
    void Skip() { ++pos_; }
    std::string_view Rest() const { return std::string_view(Line()).substr(pos_); }
    void SkipRest() { pos_ = Line().size(); }

    // At a literal announcement that ends this line: its bytes, and the
    // cursor after them.
    bool TakeLiteral(ImapItem& item)
    {
        // A literal needs a line after it, because the response always continues on the line
        // following each literal.
        if (Peek() != '{' || line_ + 1 >= raw_.lines.size())
            return false;
        bool tooLarge = false;
        const std::string_view rest = Rest();
        // For example, rest "{5}{6}" yields size 6 from the last brace, but its first "}" sits at
        // index 2, not at the end, so it is refused.
        const std::optional<std::uint64_t> size = AnnouncedLiteral(rest, tooLarge);
        // Only an announcement the line ends with is one: "{5}x" is not.
        if (!size || rest.find('}') + 1 != rest.size())
            return false;
        item.kind = ImapItem::Kind::String;
        // Literals share the index of the line that announced them, so the cursor's line number
        // picks the literal; the cursor then moves to the start of the next line, where the
        // response continues.
        item.text = raw_.literals[line_];
        // The streamed flags may be fewer than the literals; a missing entry counts as not
        // streamed.
        item.streamed = line_ < raw_.streamed.size() && raw_.streamed[line_];
        ++line_;
        pos_ = 0;
        return true;
    }

private:
    const std::string& Line() const { return raw_.lines[line_]; }

    const ImapRaw& raw_;
    std::size_t line_ = 0;
    std::size_t pos_ = 0;
};

class Parser {
public:
    explicit Parser(const ImapRaw& raw) : c_(raw) {}

    // Chooses the form by the first byte: "+" a continuation, "*" untagged, anything else a tag.
    // Each path finishes through End, which refuses anything left unread.
    std::optional<ImapResponse> Parse(std::string& error)
    {
        ImapResponse r;
        if (c_.Peek() == '+') {
            c_.Skip();
            // The blank after "+" is optional; everything after it, brackets included, is kept as
            // text without further parsing.
            if (c_.Peek() == ' ')
                c_.Skip();
            r.kind = ImapResponse::Kind::Continuation;
            r.text = std::string(c_.Rest());
            c_.SkipRest();
            return End(r, error);
        }
        if (c_.Peek() == '*') {
            c_.Skip();
            if (!Space())
                return Fail("Missing space after \"*\".", error);
            std::string word = Word();
            // A leading number is accepted only if it fits 32 bits: "* 4294967296 EXISTS" fails
            // here.
            if (IsDigits(word)) {
                ImapItem n{ImapItem::Kind::Atom, word, {}, false};
                if (!n.Number())
                    return Fail("Number out of range.", error);
                r.number = n.Number();
                if (!Space())
                    return Fail("Missing keyword after the number.", error);
                word = Word();
            }
            if (word.empty())
                return Fail("Missing keyword.", error);
            r.name = ascii::Upper(word);
            // A status name without a number takes resp-text; a status name after a number is
            // refused just below.
            if (r.IsStatus() && !r.number) {
                if (!StatusText(r, error))
                    return std::nullopt;
                return End(r, error);
            }
            if (r.name == "PREAUTH" || r.name == "BYE" || r.name == "OK" || r.name == "NO" || r.name == "BAD")
                return Fail("Status response with a number.", error);
            // Each data value must follow exactly one blank, so after a top-level literal the next
            // line must start with a blank or end the response.
            while (!c_.AtEnd()) {
                if (!Space())
                    return Fail("Missing space between values.", error);
                ImapItem item;
                if (!Value(item, 0, false, error))
                    return std::nullopt;
                r.data.push_back(std::move(item));
            }
            return End(r, error);
        }
        r.kind = ImapResponse::Kind::Tagged;
        r.tag = Word();
        // Word stops at a blank, "[" or "(", so a line starting with one of them fails here as an
        // empty tag.
        if (r.tag.empty() || r.tag.find_first_of("+*(){%\"\\]") != std::string::npos)
            return Fail("Invalid tag.", error);
        if (!Space())
            return Fail("Missing status after the tag.", error);
        r.name = ascii::Upper(Word());
        // Tagged completions accept only OK, NO and BAD; BYE and PREAUTH count as status only when
        // untagged.
        if (r.name != "OK" && r.name != "NO" && r.name != "BAD")
            return Fail("Tagged response is not OK, NO or BAD.", error);
        if (!StatusText(r, error))
            return std::nullopt;
        return End(r, error);
    }

private:
    std::optional<ImapResponse> End(ImapResponse& r, std::string& error)
    {
        // Fails when any byte of the current line or of any later line is unread.
        if (!c_.AtEnd())
            return Fail("Data after the end of the response.", error);
        return std::move(r);
    }

    static std::optional<ImapResponse> Fail(const char* why, std::string& error)
    {
        error = why;
        return std::nullopt;
    }

    bool Space()
    {
        if (c_.Peek() != ' ')
            return false;
        c_.Skip();
        return true;
    }

    // Up to the next blank (a tag, a keyword, a number).
    std::string Word()
    {
        std::string w;
        // Returns empty when the cursor already stands on a blank, "[", "(" or the line end.
        while (!c_.AtLineEnd() && c_.Peek() != ' ' && c_.Peek() != '[' && c_.Peek() != '(')
            w += c_.Peek(), c_.Skip();
        return w;
    }

    // resp-text: an optional "[CODE args]", then text for people.
    bool StatusText(ImapResponse& r, std::string& error)
    {
        if (c_.AtLineEnd())
            return true;   // "a1 OK" without text: tolerated, many servers send it
        if (!Space()) {
            error = "Missing space after the status.";
            return false;
        }
        if (c_.Peek() == '[') {
            c_.Skip();
            // The code name runs to a blank or "]": "[UIDNEXT 5]" gives "UIDNEXT" and then one
            // argument "5", parsed with inCode set so the atom stops at the bracket.
            while (!c_.AtLineEnd() && c_.Peek() != ' ' && c_.Peek() != ']')
                r.code += c_.Peek(), c_.Skip();
            r.code = ascii::Upper(r.code);
            if (r.code.empty()) {
                error = "Empty response code.";
                return false;
            }
            // Each argument needs one blank before it; "[ALERT ]" reaches Atom at "]" with nothing
            // read and fails as a missing value.
            while (c_.Peek() == ' ') {
                c_.Skip();
                ImapItem item;
                if (!Value(item, 0, true, error))
                    return false;
                r.codeArgs.push_back(std::move(item));
            }
            if (c_.Peek() != ']') {
                error = "Unterminated response code.";
                return false;
            }
            c_.Skip();
            // At most one blank between "]" and the text is dropped; the rest of the line, even
            // empty, becomes the text.
            if (c_.Peek() == ' ')
                c_.Skip();
        }
        r.text = std::string(c_.Rest());
        c_.SkipRest();
        return true;
    }

    // Chooses by the first byte: "(" a list read recursively, a quote a quoted string, "{" a
    // literal, anything else an atom. inCode is passed down into lists so that atoms inside a
    // response code also stop at "]".
    bool Value(ImapItem& item, int depth, bool inCode, std::string& error)
    {
        const char ch = c_.Peek();
        if (ch == '(') {
            // The depth is checked before descending, so 32 nested lists pass and a 33rd is
            // refused.
            if (depth >= kMaxDepth) {
                error = "Lists nested too deeply.";
                return false;
            }
            c_.Skip();
            item.kind = ImapItem::Kind::List;
            if (c_.Peek() == ')') {
                c_.Skip();
                return true;
            }
            for (;;) {
                ImapItem inner;
                if (!Value(inner, depth + 1, inCode, error))
                    return false;
                item.items.push_back(std::move(inner));
                if (c_.Peek() == ')') {
                    c_.Skip();
                    return true;
                }
                // Items are separated by exactly one blank. A second blank reaches Atom as a
                // missing value; at line end Peek gives NUL, so an open list ends as unterminated.
                if (!Space()) {
                    error = "Unterminated list.";
                    return false;
                }
            }
        }
        if (ch == '"')
            return Quoted(item, error);
        if (ch == '{') {
            // A literal must close its line; any other brace sequence that TakeLiteral refuses
            // ends here as an invalid literal.
            if (c_.TakeLiteral(item))
                return true;
            error = "Invalid literal.";
            return false;
        }
        return Atom(item, inCode, error);
    }

    bool Quoted(ImapItem& item, std::string& error)
    {
        // Only a quote or a backslash may follow a backslash, and only the escaped character is
        // kept. A backslash at line end sees NUL and fails as an invalid escape. The string cannot
        // span lines, because reaching the line end means unterminated.
        c_.Skip();
        item.kind = ImapItem::Kind::String;
        for (;;) {
            if (c_.AtLineEnd()) {
                error = "Unterminated quoted string.";
                return false;
            }
            char ch = c_.Peek();
            c_.Skip();
            if (ch == '"')
                return true;
            if (ch == '\\') {
                ch = c_.Peek();
                if (ch != '"' && ch != '\\') {
                    error = "Invalid escape in a quoted string.";
                    return false;
                }
                c_.Skip();
            } else if (ch == '\0' || ch == '\r' || ch == '\n') {
                error = "Invalid character in a quoted string.";
                return false;
            }
            item.text += ch;
        }
    }

    // An atom as servers send them, with a section and partial range kept
    // whole: "BODY[HEADER.FIELDS (DATE)]<0>" is one key.
    bool Atom(ImapItem& item, bool inCode, std::string& error)
    {
        item.kind = ImapItem::Kind::Atom;
        int bracket = 0;
        while (!c_.AtLineEnd()) {
            const char ch = c_.Peek();
            // Outside brackets an atom ends at a blank or parenthesis, and in a response code also
            // at "]". Inside a section, blanks and parentheses are kept, as in "BODY[HEADER.FIELDS
            // (DATE)]".
            if (bracket == 0 && (ch == ' ' || ch == '(' || ch == ')' || (inCode && ch == ']')))
                break;
            // Control bytes and DEL are refused anywhere; a quote or brace only outside brackets.
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f || (bracket == 0 && (ch == '"' || ch == '{'))) {
                error = "Invalid character in an atom.";
                return false;
            }
            if (ch == '[')
                ++bracket;
            else if (ch == ']' && bracket > 0)
                --bracket;
            item.text += ch;
            c_.Skip();
        }
        if (bracket != 0) {
            error = "Unterminated section.";
            return false;
        }
        if (item.text.empty()) {
            error = "Missing value.";
            return false;
        }
        // NIL in any case becomes Kind::Nil with empty text, so Is and Number no longer treat it
        // as an atom.
        if (ascii::EqualsNoCase(item.text, "NIL")) {
            item.kind = ImapItem::Kind::Nil;
            item.text.clear();
        }
        return true;
    }

    Cursor c_;
};

}  // namespace

std::optional<std::uint32_t> ImapItem::Number() const
{
    // More than 10 digits are refused before parsing. Any ten digits fit the 64-bit value, and the
    // range check below then refuses "4294967296".
    if (kind != Kind::Atom || !IsDigits(text) || text.size() > 10)
        return std::nullopt;
    std::uint64_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    if (v > 0xffffffffu)
        return std::nullopt;
    return std::uint32_t(v);
}

bool ImapItem::Is(std::string_view word) const
{
    // Strings, NIL and lists never match, even with the same text.
    return kind == Kind::Atom && ascii::EqualsNoCase(text, word);
}

bool ImapResponse::IsStatus() const
{
    return name == "OK" || name == "NO" || name == "BAD" || name == "BYE" || name == "PREAUTH";
}

std::optional<std::uint64_t> AnnouncedLiteral(std::string_view line, bool& tooLarge)
{
    tooLarge = false;
    // The announcement must be the line's last bytes: "{12}" and "{12+}" count, "{12} " does not.
    if (line.empty() || line.back() != '}')
        return std::nullopt;
    const std::size_t open = line.rfind('{');
    if (open == std::string_view::npos)
        return std::nullopt;
    // The digits lie between the last "{" and the final "}": "A1 LOGIN {12+}" gives "12+", and
    // dropping the LITERAL+ mark leaves "12".
    std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+')
        digits.remove_suffix(1);
    // An empty count "{}" or any non-digit gives no literal, with tooLarge left false.
    if (!IsDigits(digits))
        return std::nullopt;
    std::uint64_t size = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    // IsDigits has passed, so from_chars fails here only on overflow: twenty nines exceed 64 bits
    // and set tooLarge.
    if (ec != std::errc() || p != digits.data() + digits.size()) {
        tooLarge = true;
        return std::nullopt;
    }
    return size;
}

std::optional<ImapResponse> ParseImapResponse(const ImapRaw& raw, std::string& error)
{
    // Checks the ImapRaw shape: exactly one literal for each line but the last.
    if (raw.lines.empty() || raw.literals.size() + 1 != raw.lines.size()) {
        error = "Incomplete response.";
        return std::nullopt;
    }
    // Gives an empty first line its own message; Parser would otherwise report it as an invalid
    // tag.
    if (raw.lines.front().empty()) {
        error = "Empty response line.";
        return std::nullopt;
    }
    return Parser(raw).Parse(error);
}

std::optional<ImapRaw> SplitImapResponse(std::string_view bytes, std::string& error)
{
    ImapRaw raw;
    // Takes a line, and while that line announces a literal, takes exactly that many following
    // bytes as its literal and loops for the next line. The first line without an announcement
    // ends the response.
    for (;;) {
        const std::size_t crlf = bytes.find("\r\n");
        if (crlf == std::string_view::npos) {
            error = "Incomplete response.";
            return std::nullopt;
        }
        const std::string_view line = bytes.substr(0, crlf);
        raw.lines.emplace_back(line);
        bytes.remove_prefix(crlf + 2);
        bool tooLarge = false;
        const std::optional<std::uint64_t> size = AnnouncedLiteral(line, tooLarge);
        if (tooLarge) {
            error = "Literal larger than the limit.";
            return std::nullopt;
        }
        if (!size)
            break;
        // A size beyond the bytes left means the response is cut off. The literal is taken by
        // count, so it may hold CR LF freely.
        if (*size > bytes.size()) {
            error = "Incomplete response.";
            return std::nullopt;
        }
        raw.literals.emplace_back(bytes.substr(0, *size));
        // Each literal split from bytes is marked as not streamed.
        raw.streamed.push_back(false);
        bytes.remove_prefix(*size);
    }
    // Anything after the final line's CR LF is refused rather than kept for a later response.
    if (!bytes.empty()) {
        error = "Data after the end of the response.";
        return std::nullopt;
    }
    return raw;
}

std::optional<std::string> ImapQuoted(std::string_view text, std::size_t maxQuoted)
{
    // The limit applies to the unescaped text, so the result may reach twice maxQuoted plus the
    // two quotes.
    if (text.size() > maxQuoted)
        return std::nullopt;
    std::string out = "\"";
    for (char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        // For NUL, CR, LF or any byte of 0x80 and above the caller gets empty and must send a
        // literal instead.
        if (u == 0 || ch == '\r' || ch == '\n' || u >= 0x80)
            return std::nullopt;
        // Quote and backslash are the only escaped characters: a"b becomes "a\"b".
        if (ch == '"' || ch == '\\')
            out += '\\';
        out += ch;
    }
    out += '"';
    return out;
}
