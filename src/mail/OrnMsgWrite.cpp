#include "mail/OrnMsg.h"

#include "mail/Base64EncodingStream.h"
#include "mail/Base64Lines.h"
#include "mail/HeaderFolding.h"
#include "mail/HeaderWords.h"
#include "mail/LineSplitter.h"
#include "mail/MailDate.h"
#include "mail/MailIds.h"
#include "mail/TextCharSet.h"
#include "text/AsciiText.h"
#include "text/LineBreak.h"
#include "text/Utf8Text.h"

#include <chrono>
#include <cstdio>
#include <iterator>

namespace {

// A file name that can stand in a quoted parameter as it is.
bool PlainName(const std::string& name)
{
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == '"' || c == '\\')
            return false;
    return true;
}

// RFC 2231 value: charset, empty language, the bytes percent-encoded
// outside the attribute characters.
std::string ExtendedValue(const std::string& charset, const std::string& bytes)
{
    static const char* const keep = "!#$&+-.^_`|~";
    std::string out = charset + "''";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')
            || (b && std::char_traits<char>::find(keep, 12, c))) {
            out += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            out += hex;
        }
    }
    return out;
}

// The attachment part's Content-Type and Content-Disposition lines. A name
// that is not plain ASCII is written so that readers show it as it was
// typed: an encoded word in "name" (what most readers look at) and an
// RFC 2231 "filename*".
std::pair<std::string, std::string> PartNameLines(const std::string& contentType, const std::string& fileName)
{
    const std::string type = "Content-Type: " + ascii::OneLine(contentType);
    if (PlainName(fileName))
        return {type + "; name=\"" + fileName + "\"",
                "Content-Disposition: attachment; filename=\"" + fileName + "\""};
    const std::string charset = CharSetOfText(fileName);
    return {type + "; name=\"" + EncodeHeaderWord(charset, fileName) + "\"",
            "Content-Disposition: attachment; filename*=" + ExtendedValue(charset, fileName)};
}

}  // namespace

void TOrnMsg::FillRawMail()
{
    RawMail.clear();
    StreamedParts.clear();
    // A Text line holding a line break would reach the wire as two lines,
    // the second one escaping the dot-stuffing below.
    std::vector<std::string> body;
    body.reserve(Text.size());
    for (std::string_view l : Text) {
        if (ascii::FindLineBreak(l) == std::string::npos)
            body.emplace_back(l);
        else
            SplitLinesInto(l, body);
    }

    std::vector<std::string> head;
    auto addLines = [&head](std::vector<std::string> lines) {
        head.insert(head.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    };
    head.push_back("Message-Id: " + MakeMessageId("a.b.c"));
    // The SMTP client stores the date just before; a message written without
    // one still gets a valid Date header.
    head.push_back("Date: " + ascii::OneLine(Date.empty() ? FormatMailDate(std::chrono::system_clock::now()) : Date));
    head.push_back("X-Priority: " + std::to_string(static_cast<int>(Priority) + 1));
    if (From.find('@') == std::string::npos)
        throw EOrnMsgError("\"From\" address not complete.");
    if (!UserName.empty() && HasNonAscii(UserName))
        // Raw 8-bit bytes in a header are garbage to most readers.
        head.push_back("From: " + EncodeHeaderWord(CharSetOfText(UserName), ascii::OneLine(UserName)) + " <"
                       + ascii::OneLine(From) + ">");
    else if (!UserName.empty())
        head.push_back("From: \"" + ascii::OneLine(UserName) + "\" <" + ascii::OneLine(From) + ">");
    else
        head.push_back("From: " + ascii::OneLine(From));   // the whole address, domain included
    if (!InReplyTo.empty())
        head.push_back("In-Reply-To: " + ascii::OneLine(InReplyTo));
    if (!References.empty())
        addLines(FoldTextField("References: ", ascii::OneLine(References)));
    if (!ReplyTo.empty())
        head.push_back("Reply-To: " + ascii::OneLine(ReplyTo));
    head.push_back("X-Mailer: " + ascii::OneLine(XMailer));
    addLines(FoldAddressField("To: ", ascii::OneLine(SendTo)));
    if (!CC.empty())
        addLines(FoldAddressField("CC: ", ascii::OneLine(CC)));
    head.push_back("MIME-Version: 1.0");

    std::string subject = Subject;
    std::vector<std::string> subjectLines;
    std::string encName;
    const std::string charset = ascii::OneLine(CharSet);
    if (TextEncoding == teBase64) {
        // A long subject is several encoded words; the field keeps them
        // unfolded, as a reader joins them.
        subjectLines = EncodedWordField("Subject: ", charset, Subject);
        subject = subjectLines[0].substr(std::string_view("Subject: ").size());
        for (std::size_t i = 1; i < subjectLines.size(); ++i)
            subject += subjectLines[i];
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
        subjectLines = FoldTextField("Subject: ", ascii::OneLine(subject));
    }
    addLines(std::move(subjectLines));

    std::vector<TStreamedPart> streamed;   // positions in the body for now
    if (!AttachedFiles.Empty()) {
        const std::string boundary = MakeBoundary();
        head.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"");
        const std::string delimiter = "--" + boundary;
        std::vector<std::string> all{delimiter, "Content-Type: text/plain; charset=" + charset,
                                     "Content-Transfer-Encoding: " + encName, ""};
        all.insert(all.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
        for (std::size_t i = 0; i < AttachedFiles.Count(); ++i) {
            TAttachedFile& f = AttachedFiles[i];
            std::uint64_t streamedSize = 0;
            if (StreamAttachments)
                // Opened now, so a missing file stops the message before
                // anything goes out; the text itself is read while sending.
                streamedSize = Base64LinesSize(TBase64LineReader(f).SourceSize());
            else
                f.EncodeBase64();
            auto [typeLine, dispositionLine] = PartNameLines(f.ContentType, ascii::OneLine(f.FileName));
            all.push_back(delimiter);
            all.push_back(std::move(typeLine));
            all.push_back("Content-Transfer-Encoding: base64");
            all.push_back(std::move(dispositionLine));
            all.push_back("");
            if (StreamAttachments)
                streamed.push_back({all.size(), i, streamedSize});
            else
                all.insert(all.end(), f.Lines.begin(), f.Lines.end());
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
    for (TStreamedPart& part : streamed)
        part.BeforeLine += head.size();
    head.insert(head.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
    RawMail = std::move(head);
    StreamedParts = std::move(streamed);
    Subject = std::move(subject);
}
