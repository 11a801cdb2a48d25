#include "OrnMsg.h"

#include "OrnMIME.h"

#include <algorithm>
#include <chrono>

// ------------------------------------------------------------ text helpers

std::string Trim(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

std::string UpperCase(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string LowerCase(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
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

namespace {

bool StartsWithUpper(std::string_view line, std::string_view key)
{
    if (line.size() < key.size())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char c = line[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != key[i])
            return false;
    }
    return true;
}

bool Contains(std::string_view s, std::string_view part)
{
    return s.find(part) != std::string_view::npos;
}

bool IsBlankLine(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// "end" in any case, blanks around it allowed; looks at the line in place.
bool IsEndLine(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    if (e - b != 3)
        return false;
    return (s[b] | 0x20) == 'e' && (s[b + 1] | 0x20) == 'n' && (s[b + 2] | 0x20) == 'd';
}

// Text of lines, each followed by CR LF, minus the final CR LF.
std::string JoinLines(const std::vector<std::string>& lines)
{
    std::size_t total = 0;
    for (const std::string& l : lines)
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
std::string DecodeQPLines(const std::vector<std::string>& lines)
{
    std::string out;
    TQuotedPrintableDecoder d(out, false);
    for (const std::string& l : lines) {
        d.Feed(l);
        d.Feed("\r\n");
    }
    d.Finish();
    return out;
}

// Header values written out must stay on their line: a decoded subject may
// hold CR or LF, and a reply would otherwise carry them into new headers.
std::string OneLine(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c == '\r' || c == '\n')
            c = ' ';
    return r;
}

} // namespace

// --------------------------------------------------------- header fields

bool FindHeader(std::string_view key, const std::vector<std::string>& lines, std::string& line)
{
    std::size_t i = 0;
    while (i < lines.size() && lines[i].empty())
        ++i;
    const std::size_t limit = std::min(lines.size(), i + TOrnMsg::MaxHeaderLines);
    for (; i < limit; ++i) {
        if (lines[i].empty())
            return false;
        if (!StartsWithUpper(lines[i], key))
            continue;
        // A header line is never longer than the header block may be; an
        // endless line is cut rather than copied whole.
        line.assign(lines[i], 0, TOrnMsg::MaxHeaderBytes);
        for (std::size_t j = i + 1; j < lines.size() && j < i + TOrnMsg::MaxHeaderLines; ++j) {
            const std::string& next = lines[j];
            if (next.empty() || (next[0] != ' ' && next[0] != '\t'))
                break;
            if (line.size() > TOrnMsg::MaxHeaderBytes)
                break;
            line += Trim(next);
        }
        return true;
    }
    return false;
}

std::string HeaderValue(std::string_view key, std::string_view line)
{
    std::size_t p = UpperCase(line).find(key);
    if (p == std::string::npos)
        return {};
    std::string v = Trim(line.substr(p + key.size()));
    std::size_t semi = v.find(';');
    if (semi != std::string::npos)
        v = Trim(std::string_view(v).substr(0, semi));
    return v;
}

std::string BoundaryOf(std::string_view line)
{
    std::size_t p = UpperCase(line).find("BOUNDARY");
    if (p == std::string::npos)
        return {};
    std::string s = Trim(line.substr(p + 8, 72));
    if (!s.empty())
        s.erase(0, 1);
    s = Trim(s);
    if (!s.empty() && s[0] == '"') {
        s.erase(0, 1);
        std::size_t q = s.find('"');
        if (q != std::string::npos)
            s.resize(q);
    }
    std::size_t semi = s.find(';');
    if (semi != std::string::npos)
        s.resize(semi);
    s = Trim(s);
    if (s.empty())
        return {};
    return "--" + s;
}

void StripHeaderBlock(std::vector<std::string>& lines)
{
    std::size_t i = 0;
    while (i < lines.size() && !IsBlankLine(lines[i]))
        ++i;
    while (i < lines.size() && IsBlankLine(lines[i]))
        ++i;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
}

TPartHeaders ReadPartHeaders(const std::vector<std::string>& lines)
{
    TPartHeaders h;
    std::string line;
    if (FindHeader("CONTENT-TYPE:", lines, line)) {
        h.ContentType = UpperCase(HeaderValue("CONTENT-TYPE:", line));
        h.Name = HeaderValue("NAME", line);
    } else {
        h.ContentType = "TEXT/PLAIN";
    }
    h.Encoding = FindHeader("CONTENT-TRANSFER-ENCODING:", lines, line)
                     ? UpperCase(HeaderValue("CONTENT-TRANSFER-ENCODING:", line))
                     : "7BIT";
    if (h.Name.empty() && FindHeader("CONTENT-DISPOSITION:", lines, line))
        h.Name = HeaderValue("FILENAME", line);
    if (!h.Name.empty()) {
        std::string n = h.Name.substr(1);
        std::size_t semi = n.find(';');
        if (semi != std::string::npos)
            n = Trim(std::string_view(n).substr(0, semi));
        h.Name = DecodeHeaderWords(StripQuotes(n));
    }
    h.Name = Trim(h.Name);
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
    if (Trim(r).empty())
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
    s = Trim(s);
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
    s = Trim(RemoveChar(RemoveChar(s, '"'), '\''));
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
        if (Trim(e).empty())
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
    s = LowerCase(RemoveQuoted(s, '"'));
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
    if (line.size() < delimiter.size() || line.compare(0, delimiter.size(), delimiter) != 0)
        return false;
    for (char c : line.substr(delimiter.size()))
        if (c != ' ' && c != '\t')
            return false;
    return true;
}

} // namespace

std::vector<std::vector<std::string>> SplitMultipart(std::vector<std::string> lines, int depth)
{
    std::vector<std::vector<std::string>> leaves;
    if (depth > TOrnMsg::MaxMimeDepth)
        return leaves;   // nested deeper than any real message: dropped
    std::string ctLine;
    if (!FindHeader("CONTENT-TYPE:", lines, ctLine) || !Contains(UpperCase(ctLine), "MULTIPART")) {
        leaves.push_back(std::move(lines));
        return leaves;
    }
    StripHeaderBlock(lines);
    const std::string delimiter = BoundaryOf(ctLine);
    const std::string closing = delimiter + "--";
    std::size_t i = 0;
    while (i < lines.size() && !IsDelimiter(lines[i], delimiter))
        ++i;
    auto flush = [&](std::vector<std::string>&& part) {
        for (auto& leaf : SplitMultipart(std::move(part), depth + 1))
            leaves.push_back(std::move(leaf));
    };
    std::vector<std::string> current;
    bool collectUntested = false;
    for (++i; i < lines.size(); ++i) {
        std::string& l = lines[i];
        if (collectUntested) {
            collectUntested = false;
            current.push_back(std::move(l));
            continue;
        }
        if (IsDelimiter(l, closing))
            break;
        if (IsDelimiter(l, delimiter)) {
            flush(std::move(current));
            current = {};
            collectUntested = true;
            continue;
        }
        current.push_back(std::move(l));
    }
    flush(std::move(current));
    return leaves;
}

TUUBegin FindUUBegin(const std::vector<std::string>& lines, std::size_t from)
{
    TUUBegin r;
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.size() <= 10 || LowerCase(std::string_view(l).substr(0, 5)) != "begin")
            continue;
        std::string_view mode = std::string_view(l).substr(6, 3);
        if (!std::all_of(mode.begin(), mode.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        int m = std::stoi(std::string(mode));
        if (m < 1 || m > 776)
            continue;
        r.Found = true;
        r.Index = i;
        r.Name = l.substr(10, 64);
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

void TOrnMsg::ParseRawMail()
{
    if (RawMail.empty())
        return;
    // Work on lines split at any line break still inside a line, so every
    // step below sees one line per element. When RawMail is emptied after the
    // parse anyway its lines are taken over instead of copied (a failed parse
    // then leaves it empty too).
    std::vector<std::string> work;
    work.reserve(RawMail.size());
    for (std::string& l : RawMail) {
        if (FindLineBreak(l) != std::string::npos)
            SplitLinesInto(l, work);
        else if (ClearRawMailAfterParse)
            work.push_back(std::move(l));
        else
            work.push_back(l);
    }
    if (ClearRawMailAfterParse)
        RawMail.clear();
    Headers.clear();
    std::size_t bytes = 0;
    for (const std::string& l : work) {
        if (l.empty() || Headers.size() >= MaxHeaderLines || bytes + l.size() > MaxHeaderBytes)
            break;
        bytes += l.size();
        Headers.push_back(l);
    }
    if (!Headers.empty()) {
        ParseHeaderFields();
    } else {
        ContentType = "TEXT/PLAIN";
        ContentTransferEncoding = "7BIT";
    }
    ParsePart(std::move(work), 0);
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
        while (!FromName.empty() && static_cast<unsigned char>(FromName.back()) <= ' ')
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
    ContentType = value("CONTENT-TYPE:", v) ? UpperCase(v) : "TEXT/PLAIN";
    ContentTransferEncoding = value("CONTENT-TRANSFER-ENCODING:", v) ? UpperCase(v) : "7BIT";
}

void TOrnMsg::ParsePart(std::vector<std::string> lines, int depth)
{
    if (depth > MaxMimeDepth)
        return;
    TPartHeaders h = ReadPartHeaders(lines);
    const std::string& ct = h.ContentType;
    const std::string& enc = h.Encoding;

    if (Contains(ct, "TEXT")) {
        StripHeaderBlock(lines);
        if (!h.Name.empty() || ct == "TEXT/HTML") {
            AddAttachmentFromPart(std::move(lines), ct, h.Name, enc);
            return;
        }
        // Inline uuencoded blocks become attachments; one pass, since the
        // lines before a block hold no begin line and its "end" line stays.
        if (FindUUBegin(lines).Found) {
            std::vector<std::string> kept;
            kept.reserve(lines.size());
            std::size_t i = 0;
            while (i < lines.size()) {
                TUUBegin b = FindUUBegin(lines, i);
                if (!b.Found) {
                    for (; i < lines.size(); ++i)
                        kept.push_back(std::move(lines[i]));
                    break;
                }
                for (; i < b.Index; ++i)
                    kept.push_back(std::move(lines[i]));
                // A block without "end" runs to the end of the text.
                std::vector<std::string> block;
                for (; i < lines.size(); ++i) {
                    if (IsEndLine(lines[i]))
                        break;
                    if (!lines[i].empty())
                        block.push_back(std::move(lines[i]));
                }
                AddAttachmentFromPart(std::move(block), "APPLICATION/OCTET-STREAM", b.Name, "X-UUENCODE");
            }
            lines = std::move(kept);
        }
        if (enc == "QUOTED-PRINTABLE") {
            SplitLinesInto(DecodeQPLines(lines), Text);
        } else if (enc == "BASE64") {
            std::string bytes;
            {
                TBase64DecodingStream dec(bytes);
                for (const std::string& l : lines)
                    dec.Write(l);
            }
            SplitLinesInto(bytes, Text);
        } else {
            Text.reserve(Text.size() + lines.size());
            for (std::string& l : lines)
                Text.push_back(std::move(l));
        }
    } else if (Contains(ct, "MULTIPART")) {
        for (auto& leaf : SplitMultipart(std::move(lines), depth + 1))
            ParsePart(std::move(leaf), depth + 1);
    } else if (enc == "X-UUENCODE" || !h.Name.empty()) {
        StripHeaderBlock(lines);
        AddAttachmentFromPart(std::move(lines), ct, h.Name, enc);
    } else if (ct == "MESSAGE/RFC822") {
        StripHeaderBlock(lines);
        ParsePart(std::move(lines), depth + 1);
    } else if (enc != "BASE64" && enc != "QUOTED-PRINTABLE") {
        StripHeaderBlock(lines);
        for (std::string& l : lines)
            Text.push_back(std::move(l));
    } else {
        StripHeaderBlock(lines);
        AddAttachmentFromPart(std::move(lines), ct, h.Name, enc);
    }
}

void TOrnMsg::AddAttachmentFromPart(std::vector<std::string> lines, const std::string& ct,
                                    std::string name, const std::string& enc)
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
    if (enc == "BASE64") {
        f.Lines = std::move(lines);
        f.DecodeBase64();
        f.Lines.clear();
    } else if (enc == "X-UUENCODE") {
        f.Lines = std::move(lines);
        f.DecodeUU();
        f.Lines.clear();
    } else if (enc == "QUOTED-PRINTABLE") {
        f.Body = JoinLines(SplitLines(DecodeQPLines(lines)));
    } else {
        f.Body = JoinLines(lines);
    }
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
    head.push_back("Date: " + OneLine(Date.empty() ? FormatMailDate(std::chrono::system_clock::now()) : Date));
    head.push_back("X-Priority: " + std::to_string(static_cast<int>(Priority) + 1));
    if (From.find('@') == std::string::npos)
        throw EOrnMsgError("\"From\" address not complete.");
    if (!UserName.empty())
        head.push_back("From: \"" + OneLine(UserName) + "\" <" + OneLine(From) + ">");
    else
        head.push_back("From: " + OneLine(From));   // the whole address, domain included
    if (!InReplyTo.empty())
        head.push_back("In-Reply-To: " + OneLine(InReplyTo));
    if (!ReplyTo.empty())
        head.push_back("Reply-To: " + OneLine(ReplyTo));
    head.push_back("X-Mailer: " + OneLine(XMailer));
    head.push_back("To: " + OneLine(SendTo));
    if (!CC.empty())
        head.push_back("CC: " + OneLine(CC));
    head.push_back("MIME-Version: 1.0");

    std::string subject = Subject;
    std::string encName;
    const std::string charset = OneLine(CharSet);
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
    head.push_back("Subject: " + OneLine(subject));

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
            const std::string fileName = OneLine(f.FileName);
            all.push_back(delimiter);
            all.push_back("Content-Type: " + OneLine(f.ContentType) + "; name=\"" + fileName + "\"");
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
