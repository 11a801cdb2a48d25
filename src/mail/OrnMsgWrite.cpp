#include "mail/OrnMsg.h"

#include "mail/Base64EncodingStream.h"
#include "mail/HeaderWords.h"
#include "mail/LineSplitter.h"
#include "mail/MailDate.h"
#include "mail/MailIds.h"
#include "text/AsciiText.h"
#include "text/LineBreak.h"

#include <chrono>
#include <iterator>

void TOrnMsg::FillRawMail()
{
    RawMail.clear();
    // A Text line holding a line break would reach the wire as two lines,
    // the second one escaping the dot-stuffing below.
    std::vector<std::string> body;
    body.reserve(Text.size());
    for (const std::string& l : Text) {
        if (ascii::FindLineBreak(l) == std::string::npos)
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
        subject = EncodeHeaderWord(charset, Subject);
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
