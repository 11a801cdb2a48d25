#pragma once

// One Internet message as fields, body lines and attachments: filled by the
// POP3 retrieval (SetRawMail) and by the composer, written out by
// FillRawMail.

#include "mail/OrnAttFile.h"
#include "mail/OrnMIME.h"

#include <cstdint>
#include <functional>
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
    std::vector<std::string> Text;
    std::vector<std::string> ExtraHeaders;
    std::string CharSet = "ISO-8859-1";
    bool ClearRawMailAfterParse = true;
    TTextEncoding TextEncoding = te8Bit;
    std::string XMailer;
    TIMAPFlags IMAPFlags = 0;

    // Public.
    std::string FromName;
    std::string MessageId;
    std::string InReplyTo;
    std::string ReturnPath;
    std::string Date;
    TAttachedFiles AttachedFiles;
    std::string ContentType;
    std::string ContentTransferEncoding;
    std::vector<std::string> Headers;
    std::int64_t Size = 0;
    std::string UIDL;
    std::vector<std::string> RawMail;

    TOrnMsg() = default;
    TOrnMsg(const TOrnMsg&) = delete;
    TOrnMsg& operator=(const TOrnMsg&) = delete;

    // The host's event pump (may be empty), used between attachments.
    void SetPumpEvents(std::function<void()> pump) { AttachedFiles.PumpEvents = std::move(pump); }

    void SetRawMail(const std::vector<std::string>& lines);
    void SetRawMail(std::vector<std::string>&& lines);
    // The same from lines viewed in place (the POP3 retrieve's spool): the
    // parse reads them where they are; RawMail gets copies of them only
    // when it is kept after the parse.
    void SetRawMail(TLineSpan lines);
    void ParseRawMail();
    void FillRawMail();

    // Parse steps, public so the parts can be driven and tested alone.
    void ParseHeaderFields();
    void ParsePart(TLineSpan lines, int depth = 0);
    void AddAttachmentFromPart(TLineSpan lines, const std::string& ct, std::string name,
                               const std::string& enc);

private:
    void ParseLines(TLineSpan lines);
    // Moves inline uuencoded blocks of a text part into attachments and
    // returns the lines that stay text.
    std::vector<std::string_view> TakeUUBlocks(TLineSpan lines);
    void AppendText(TLineSpan lines, const std::string& enc);
    void Pump() { if (AttachedFiles.PumpEvents) AttachedFiles.PumpEvents(); }
};

// Header-field functions; keys are upper case, header-name keys include the
// colon.
bool FindHeader(std::string_view key, const std::vector<std::string>& lines, std::string& line);
bool FindHeader(std::string_view key, TLineSpan lines, std::string& line);
std::string HeaderValue(std::string_view key, std::string_view line);
std::string BoundaryOf(std::string_view line);
void StripHeaderBlock(std::vector<std::string>& lines);
TLineSpan StripHeaderBlock(TLineSpan lines);   // the body: a view, nothing moves

struct TPartHeaders {
    std::string ContentType;
    std::string Name;
    std::string Encoding;
};
TPartHeaders ReadPartHeaders(TLineSpan lines);

// Leaf entities of a multipart entity, nested multiparts flattened; entities
// nested deeper than TOrnMsg::MaxMimeDepth are dropped. Every leaf is a run
// of the given lines, so the leaves are views into them.
std::vector<TLineSpan> SplitMultipart(TLineSpan lines, int depth = 0);

struct TUUBegin {
    bool Found = false;
    std::size_t Index = 0;
    std::string Name;
};
TUUBegin FindUUBegin(TLineSpan lines, std::size_t from = 0);

// Address functions.
std::string RemoveChar(std::string_view text, char c);
std::string RemoveQuoted(std::string_view text, char q);
std::string ExtractAddress(std::string_view text, bool withBrackets);
std::string ExtractDisplayName(std::string_view text, bool withQuotes);
std::string FormatAddressList(std::string_view text);
std::vector<std::string> SplitAddressList(std::string_view text);

// Small text helpers shared by the parser and the writer.
std::string StripQuotes(std::string_view s);
