#include "mail/OrnMsg.h"

#include "mail/AttachmentDecoder.h"
#include "mail/Base64DecodingStream.h"
#include "mail/HeaderFields.h"
#include "mail/HeaderWords.h"
#include "mail/LineSplitter.h"
#include "mail/MailAddress.h"
#include "mail/QuotedPrintableDecoder.h"
#include "mail/UUDecode.h"
#include "text/AsciiText.h"

#include <algorithm>
#include <utility>

namespace {

// "end" in any case, blanks around it allowed; looks at the line in place.
bool IsEndLine(std::string_view s)
{
    return ascii::EqualsNoCase(ascii::TrimmedView(s), "end");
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
        From = v;
    // The address comes from the header as written: a name decoded first
    // could bring its own "<...>" and pass it off as the sender.
    TMailbox sender = SplitMailbox(From);
    From = std::move(sender.Address);
    FromName = DecodeHeaderWords(sender.Name);
    if (value("SENDER:", v))
        FromName = FormatAddressList(v);
    // The ids are this message's or none: one left from the message read
    // before would file a reply under the wrong thread.
    for (auto [key, field] : {std::pair{"MESSAGE-ID:", &MessageId}, std::pair{"IN-REPLY-TO:", &InReplyTo},
                              std::pair{"REFERENCES:", &References}})
        if (!value(key, *field))
            field->clear();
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
void TOrnMsg::AppendText(TLineSpan lines, const std::string& enc, const std::string& charset)
{
    if (TextCharSets.empty() ? !charset.empty() : TextCharSets.back().CharSet != charset)
        TextCharSets.push_back({Text.size(), charset});
    if (enc == "QUOTED-PRINTABLE") {
        Text.AppendSplit(DecodeQPLines(lines));
    } else if (enc == "BASE64") {
        std::string bytes;
        {
            TBase64DecodingStream dec(bytes);
            for (std::string_view l : lines)
                dec.Write(l);
        }
        Text.AppendSplit(bytes);
    } else {
        Text.append(lines.begin(), lines.end());
    }
}

TAttachedFile* TOrnMsg::StartAttachment(const std::string& ct, std::string name)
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
        return nullptr;   // past the cap further parts are dropped
    TAttachedFile& f = AttachedFiles.Add(name);
    return DecodeAttachments ? &f : nullptr;
}

void TOrnMsg::AddAttachmentFromPart(TLineSpan lines, const std::string& ct, std::string name,
                                    const std::string& enc)
{
    TAttachedFile* f = StartAttachment(ct, std::move(name));
    if (!f)
        return;
    std::size_t bytes = 0;
    for (std::string_view l : lines)
        bytes += l.size() + 2;
    TAttachmentDecoder decoder(*f, enc, bytes, AttachedFiles.OnDecoded);
    for (std::string_view l : lines)
        decoder.Line(l);
    decoder.Finish();
}
