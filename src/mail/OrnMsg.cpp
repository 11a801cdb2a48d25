#include "mail/OrnMsg.h"

#include "mail/OrnMIME.h"

#include "text/AsciiText.h"

#include <algorithm>
#include <chrono>

// ------------------------------------------------------------ text helpers

std::string StripQuotes(std::string_view s)
{
    auto isQuote = [](char c) { return c == '"' || c == '\''; };
    if (!s.empty() && isQuote(s.front()))
        s.remove_prefix(1);
    if (!s.empty() && isQuote(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

namespace {

bool StartsWithUpper(std::string_view line, std::string_view key)
{
    if (line.size() < key.size())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (ascii::UpperChar(line[i]) != key[i])
            return false;
    return true;
}

bool Contains(std::string_view s, std::string_view part)
{
    return s.find(part) != std::string_view::npos;
}

bool IsBlankLine(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), ascii::IsBlankOrControl);
}

// "end" in any case, blanks around it allowed; looks at the line in place.
bool IsEndLine(std::string_view s)
{
    return ascii::EqualsNoCase(ascii::TrimmedView(s), "end");
}

// Text of lines, each followed by CR LF, minus the final CR LF.
std::string JoinLines(TLineSpan lines)
{
    std::size_t total = 0;
    for (std::string_view l : lines)
        total += l.size() + 2;
    std::string s;
    s.reserve(total);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            s += "\r\n";
        s += lines[i];
    }
    return s;
}

// Quoted-printable over lines joined by CR LF. In a body "_" stays "_":
// only encoded words use it for a blank.
std::string DecodeQPLines(TLineSpan lines)
{
    std::string out;
    TQuotedPrintableDecoder d(out, false);
    for (std::string_view l : lines) {
        d.Feed(l);
        d.Feed("\r\n");
    }
    d.Finish();
    return out;
}

} // namespace

// --------------------------------------------------------- header fields

namespace {

// One body for both kinds of line list (strings and views).
template <class Lines>
bool FindHeaderIn(std::string_view key, const Lines& lines, std::string& line)
{
    std::size_t i = 0;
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
    } else {
        h.ContentType = "TEXT/PLAIN";
    }
    h.Encoding = FindHeader("CONTENT-TRANSFER-ENCODING:", lines, line)
                     ? ascii::Upper(HeaderValue("CONTENT-TRANSFER-ENCODING:", line))
                     : "7BIT";
    if (h.Name.empty() && FindHeader("CONTENT-DISPOSITION:", lines, line))
        h.Name = HeaderValue("FILENAME", line);
    if (!h.Name.empty()) {
        std::string n = h.Name.substr(1);
        std::size_t semi = n.find(';');
        if (semi != std::string::npos)
            n = ascii::Trim(std::string_view(n).substr(0, semi));
        h.Name = DecodeHeaderWords(StripQuotes(n));
    }
    h.Name = ascii::Trim(h.Name);
    return h;
}

// ---------------------------------------------------------------- address

std::string RemoveChar(std::string_view text, char c)
{
    std::string r;
    r.reserve(text.size());
    for (char x : text)
        if (x != c)
            r.push_back(x);
    return r;
}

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

namespace {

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

std::string FormatAddressList(std::string_view text)
{
    std::string s = RemoveQuoted(text, '"');
    std::string r;
    for (const std::string& e : SplitAtComma(s)) {
        if (ascii::Trim(e).empty())
            continue;   // "a, b," names two addresses, not three
        if (!r.empty())
            r += ", ";
        r += ExtractDisplayName(DecodeHeaderWords(e), true);
        r += " ";
        r += ExtractAddress(e, true);
    }
    return r;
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

// -------------------------------------------------------------- multipart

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
    if (!FindHeader("CONTENT-TYPE:", lines, ctLine) || !Contains(ascii::Upper(ctLine), "MULTIPART")) {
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

TUUBegin FindUUBegin(TLineSpan lines, std::size_t from)
{
    TUUBegin r;
    for (std::size_t i = from; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        if (l.size() <= 10 || ascii::Lower(l.substr(0, 5)) != "begin")
            continue;
        std::string_view mode = l.substr(6, 3);
        if (!std::all_of(mode.begin(), mode.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        int m = std::stoi(std::string(mode));
        if (m < 1 || m > 776)
            continue;
        r.Found = true;
        r.Index = i;
        r.Name = std::string(l.substr(10, 64));
        return r;
    }
    return r;
}

// ------------------------------------------------------------------ parse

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
        if (FindLineBreak(l) == std::string::npos) {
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

void TOrnMsg::ParseHeaderFields()
{
    From = Headers.empty() || Headers[0].size() <= 5 ? std::string() : Headers[0].substr(5, 72);
    std::string line;
    auto value = [&](std::string_view key, std::string& out) {
        if (!FindHeader(key, Headers, line))
            return false;
        out = HeaderValue(key, line);
        return true;
    };
    std::string v;
    if (value("FROM:", v))
        From = DecodeHeaderWords(v);
    // The display name is what precedes the first "<", without the blanks
    // before it.
    std::size_t lt = From.find('<');
    FromName.clear();
    if (lt != std::string::npos) {
        FromName = From.substr(0, lt);
        while (!FromName.empty() && ascii::IsBlankOrControl(FromName.back()))
            FromName.pop_back();
    }
    if (!FromName.empty()) {
        std::size_t gt = From.find('>', lt + 1);
        From = gt == std::string::npos ? std::string() : From.substr(lt + 1, gt - lt - 1);
    }
    if (value("SENDER:", v))
        FromName = FormatAddressList(v);
    value("MESSAGE-ID:", MessageId);
    value("IN-REPLY-TO:", InReplyTo);
    value("RETURN-PATH:", ReturnPath);
    if (value("REPLY-TO:", v))
        ReplyTo = FormatAddressList(v);
    if (value("TO:", v))
        SendTo = FormatAddressList(v);
    if (value("CC:", v))
        CC = FormatAddressList(v);
    value("DATE:", Date);
    if (value("SUBJECT:", v))
        Subject = DecodeHeaderWords(v);
    ContentType = value("CONTENT-TYPE:", v) ? ascii::Upper(v) : "TEXT/PLAIN";
    ContentTransferEncoding = value("CONTENT-TRANSFER-ENCODING:", v) ? ascii::Upper(v) : "7BIT";
}

void TOrnMsg::ParsePart(TLineSpan lines, int depth)
{
    if (depth > MaxMimeDepth)
        return;
    TPartHeaders h = ReadPartHeaders(lines);
    const std::string& ct = h.ContentType;
    const std::string& enc = h.Encoding;

    if (Contains(ct, "TEXT")) {
        lines = StripHeaderBlock(lines);
        if (!h.Name.empty() || ct == "TEXT/HTML") {
            AddAttachmentFromPart(lines, ct, h.Name, enc);
            return;
        }
        std::vector<std::string_view> kept;
        if (FindUUBegin(lines).Found) {
            kept = TakeUUBlocks(lines);
            lines = kept;
        }
        AppendText(lines, enc);
    } else if (Contains(ct, "MULTIPART")) {
        for (TLineSpan leaf : SplitMultipart(lines, depth + 1))
            ParsePart(leaf, depth + 1);
    } else if (enc == "X-UUENCODE" || !h.Name.empty()) {
        AddAttachmentFromPart(StripHeaderBlock(lines), ct, h.Name, enc);
    } else if (ct == "MESSAGE/RFC822") {
        ParsePart(StripHeaderBlock(lines), depth + 1);
    } else if (enc != "BASE64" && enc != "QUOTED-PRINTABLE") {
        AppendText(StripHeaderBlock(lines), enc);
    } else {
        AddAttachmentFromPart(StripHeaderBlock(lines), ct, h.Name, enc);
    }
}

// One pass, since the lines before a block hold no begin line and its "end"
// line stays.
std::vector<std::string_view> TOrnMsg::TakeUUBlocks(TLineSpan lines)
{
    std::vector<std::string_view> kept;
    kept.reserve(lines.size());
    std::size_t i = 0;
    while (i < lines.size()) {
        TUUBegin b = FindUUBegin(lines, i);
        if (!b.Found) {
            kept.insert(kept.end(), lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
            break;
        }
        kept.insert(kept.end(), lines.begin() + static_cast<std::ptrdiff_t>(i),
                    lines.begin() + static_cast<std::ptrdiff_t>(b.Index));
        // A block without "end" runs to the end of the text.
        std::vector<std::string_view> block;
        for (i = b.Index; i < lines.size(); ++i) {
            if (IsEndLine(lines[i]))
                break;
            if (!lines[i].empty())
                block.push_back(lines[i]);
        }
        AddAttachmentFromPart(block, "APPLICATION/OCTET-STREAM", b.Name, "X-UUENCODE");
    }
    return kept;
}

// Quoted-printable and base64 are decoded and split into lines again; any
// other encoding is taken as it stands.
void TOrnMsg::AppendText(TLineSpan lines, const std::string& enc)
{
    if (enc == "QUOTED-PRINTABLE") {
        SplitLinesInto(DecodeQPLines(lines), Text);
    } else if (enc == "BASE64") {
        std::string bytes;
        {
            TBase64DecodingStream dec(bytes);
            for (std::string_view l : lines)
                dec.Write(l);
        }
        SplitLinesInto(bytes, Text);
    } else {
        Text.insert(Text.end(), lines.begin(), lines.end());
    }
}

void TOrnMsg::AddAttachmentFromPart(TLineSpan lines, const std::string& ct, std::string name,
                                    const std::string& enc)
{
    if (name.empty()) {
        name = Subject;
        const char* ext = ct == "TEXT/HTML" ? ".html"
                          : ct == "IMAGE/JPEG" ? ".jpeg"
                          : ct == "IMAGE/GIF" ? ".gif"
                                               : nullptr;
        if (ext) {
            std::size_t dot = name.rfind('.');
            if (dot != std::string::npos)
                name.resize(dot);
            name += ext;
        }
    }
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](char c) { return std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos; }),
               name.end());
    if (AttachedFiles.Count() >= TAttachedFiles::MaxCount)
        return;   // past the cap further parts are dropped
    TAttachedFile& f = AttachedFiles.Add(name);
    if (enc == "BASE64")
        f.DecodeBase64(lines);
    else if (enc == "X-UUENCODE")
        f.DecodeUU(lines);
    else if (enc == "QUOTED-PRINTABLE")
        f.Body = JoinLines(SplitLineViews(DecodeQPLines(lines)));
    else
        f.Body = JoinLines(lines);
}

// ----------------------------------------------------------------- writer

void TOrnMsg::FillRawMail()
{
    RawMail.clear();
    // A Text line holding a line break would reach the wire as two lines,
    // the second one escaping the dot-stuffing below.
    std::vector<std::string> body;
    body.reserve(Text.size());
    for (const std::string& l : Text) {
        if (FindLineBreak(l) == std::string::npos)
            body.push_back(l);
        else
            SplitLinesInto(l, body);
    }

    std::vector<std::string> head;
    head.push_back("Message-Id: " + MakeMessageId("a.b.c"));
    // The SMTP client stores the date just before; a message written without
    // one still gets a valid Date header.
    head.push_back("Date: " + ascii::OneLine(Date.empty() ? FormatMailDate(std::chrono::system_clock::now()) : Date));
    head.push_back("X-Priority: " + std::to_string(static_cast<int>(Priority) + 1));
    if (From.find('@') == std::string::npos)
        throw EOrnMsgError("\"From\" address not complete.");
    if (!UserName.empty())
        head.push_back("From: \"" + ascii::OneLine(UserName) + "\" <" + ascii::OneLine(From) + ">");
    else
        head.push_back("From: " + ascii::OneLine(From));   // the whole address, domain included
    if (!InReplyTo.empty())
        head.push_back("In-Reply-To: " + ascii::OneLine(InReplyTo));
    if (!ReplyTo.empty())
        head.push_back("Reply-To: " + ascii::OneLine(ReplyTo));
    head.push_back("X-Mailer: " + ascii::OneLine(XMailer));
    head.push_back("To: " + ascii::OneLine(SendTo));
    if (!CC.empty())
        head.push_back("CC: " + ascii::OneLine(CC));
    head.push_back("MIME-Version: 1.0");

    std::string subject = Subject;
    std::string encName;
    const std::string charset = ascii::OneLine(CharSet);
    if (TextEncoding == teBase64) {
        subject = "=?" + charset + "?B?" + EncodeBase64Run(Subject) + "?=";
        std::string text;
        {
            TBase64EncodingStream enc(text);
            for (const std::string& l : body) {
                enc.Write(l.data(), l.size());
                enc.Write("\r\n", 2);
            }
        }
        body = SplitLines(text);
        encName = "base64";
    } else {
        for (std::string& l : body)
            if (!l.empty() && l[0] == '.')
                l.insert(0, 1, '.');
        encName = "8Bit";
    }
    head.push_back("Subject: " + ascii::OneLine(subject));

    if (!AttachedFiles.Empty()) {
        const std::string boundary = MakeBoundary();
        head.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"");
        const std::string delimiter = "--" + boundary;
        std::vector<std::string> all{delimiter, "Content-Type: text/plain; charset=" + charset,
                                     "Content-Transfer-Encoding: " + encName, ""};
        all.insert(all.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
        for (std::size_t i = 0; i < AttachedFiles.Count(); ++i) {
            TAttachedFile& f = AttachedFiles[i];
            f.EncodeBase64();
            const std::string fileName = ascii::OneLine(f.FileName);
            all.push_back(delimiter);
            all.push_back("Content-Type: " + ascii::OneLine(f.ContentType) + "; name=\"" + fileName + "\"");
            all.push_back("Content-Transfer-Encoding: base64");
            all.push_back("Content-Disposition: attachment; filename=\"" + fileName + "\"");
            all.push_back("");
            all.insert(all.end(), f.Lines.begin(), f.Lines.end());
            Pump();
        }
        all.push_back("");
        all.push_back(delimiter + "--");
        all.push_back("");
        body = std::move(all);
    } else {
        head.push_back("Content-Type: text/plain; charset=" + charset);
        head.push_back("Content-Transfer-Encoding: " + encName);
    }
    head.insert(head.end(), ExtraHeaders.begin(), ExtraHeaders.end());

    // Only a complete message replaces RawMail and the subject.
    head.push_back("");
    head.insert(head.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
    RawMail = std::move(head);
    Subject = std::move(subject);
}
