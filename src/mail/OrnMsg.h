#pragma once

// One Internet message as fields, body lines and attachments: filled by the
// POP3 retrieval (a TMessageParser fed as the text arrives), by SetRawMail
// and by the composer, written out by FillRawMail.

#include "mail/LineSplitter.h"
#include "mail/OrnAttFile.h"
#include "mail/TextLines.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum TPriority { prHighest, prHigh, prNormal, prLow, prLowest };
enum TTextEncoding { te8Bit, teBase64 };
enum TIMAPFlag { isSeen, isAnswered, isFlagged, isDeleted, isDraft, isRecent };
using TIMAPFlags = unsigned;   // bit (1u << TIMAPFlag) per flag

// Misuse of the message object ('"From" address not complete.').
class EOrnMsgError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TOrnMsg {
public:
    // Caps that keep a hostile message from exhausting memory or stack.
    static constexpr std::size_t MaxHeaderLines = 1000;
    static constexpr std::size_t MaxHeaderBytes = 1 << 20;
    static constexpr int MaxMimeDepth = 32;

    // Published.
    TPriority Priority = prNormal;
    std::string UserName;
    std::string From;
    std::string ReplyTo;
    std::string SendTo;
    std::string CC;
    std::string BCC;
    std::string Subject;
    TTextLines Text;
    std::vector<std::string> ExtraHeaders;
    std::string CharSet = "ISO-8859-1";
    bool ClearRawMailAfterParse = true;
    // Off: received attachments are listed (name, type) but their bodies
    // are not decoded, for a reader that only shows the names and would
    // otherwise decode megabytes for nothing.
    bool DecodeAttachments = true;
    TTextEncoding TextEncoding = te8Bit;
    // On: FillRawMail leaves the attachments' base64 text out of RawMail
    // and notes in StreamedParts where each goes; the SMTP client encodes
    // it from the file while it sends, so a large attachment is never held
    // whole in memory. The composer and mirla-cli send write this way.
    bool StreamAttachments = false;
    std::string XMailer;
    TIMAPFlags IMAPFlags = 0;

    // Public.
    std::string FromName;
    std::string MessageId;
    std::string InReplyTo;
    // The thread's ids (References field); parsed, and written when not
    // empty, as InReplyTo is.
    std::string References;
    std::string ReturnPath;
    std::string Date;
    TAttachedFiles AttachedFiles;
    std::string ContentType;
    std::string ContentTransferEncoding;
    std::vector<std::string> Headers;
    std::int64_t Size = 0;
    std::string UIDL;
    std::vector<std::string> RawMail;
    // Where the received text parts' lines change charset in Text: from
    // FirstLine on, the lines are in CharSet (empty: undeclared), up to the
    // next entry; lines before the first entry are undeclared. The bytes of
    // Text are never converted; this tells a display how to read them.
    struct TTextCharSet {
        std::size_t FirstLine = 0;
        std::string CharSet;
    };
    std::vector<TTextCharSet> TextCharSets;
    // With StreamAttachments: attachment Item's base64 lines (EncodedSize
    // bytes, CR LF included) belong in front of RawMail[BeforeLine].
    struct TStreamedPart {
        std::size_t BeforeLine = 0;
        std::size_t Item = 0;
        std::uint64_t EncodedSize = 0;
    };
    std::vector<TStreamedPart> StreamedParts;

    TOrnMsg() = default;
    TOrnMsg(const TOrnMsg&) = delete;
    TOrnMsg& operator=(const TOrnMsg&) = delete;

    void SetRawMail(const std::vector<std::string>& lines);
    void SetRawMail(std::vector<std::string>&& lines);
    // The same from lines viewed in place: the parse reads them where they
    // are; RawMail gets copies of them only when it is kept after the parse.
    void SetRawMail(TLineSpan lines);
    void ParseRawMail();
    void FillRawMail();

    // Parse steps, public so the parser (and tests) can drive them.
    void ParseHeaderFields();
    void AddAttachmentFromPart(TLineSpan lines, const std::string& ct, std::string name,
                               const std::string& enc);
    // Adds the attachment a part of type `ct` named `name` becomes (an
    // unnamed one is named after the subject); null when its body is not to
    // be decoded: past the attachment cap (then nothing is added) or with
    // DecodeAttachments off.
    TAttachedFile* StartAttachment(const std::string& ct, std::string name);
    // Moves inline uuencoded blocks of a text part into attachments and
    // returns the lines that stay text.
    std::vector<std::string_view> TakeUUBlocks(TLineSpan lines);
    void AppendText(TLineSpan lines, const std::string& enc, const std::string& charset = {});

private:
    void ParseLines(TLineSpan lines, std::uint64_t bytes, bool keepLines);
};
