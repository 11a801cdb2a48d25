#pragma once

#include "mail/MailConnection.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TOrnMsg;

// Message numbers are 32-bit, as the counts are: a mailbox the count can
// describe has every message addressable.
using TOnBeforeRetrieve = std::function<void(MailConnection& Sender, std::uint32_t MsgIndex)>;
using TOnCodeProgressEvent = std::function<void(MailConnection& Sender, std::uint16_t Percent)>;
using TOnDeleteEvent = std::function<void(MailConnection& Sender, std::uint32_t MsgIndex)>;

// POP3 client (RFC 1939 plus LAST). Protocol failures are reported through
// OnError and Failed and close the connection; only misuse throws. A
// socket-level send/receive failure reaches the caller as SocketError after
// OnError; a server that falls silent past TimeOut or ends the connection
// in the middle of a reply ends the operation as a failure (OnError with
// ETIMEDOUT or ECONNRESET), without throwing. A reply is its status line,
// joined across receives up to kMaxReplyLine; a status other than "+OK" or
// "-ERR", or a count that is not a plain 32-bit number, is a protocol error
// (OnError with EPROTO).
class TOrnPOP : public MailConnection {
public:
    // Error codes passed to OnError.
    static constexpr int kLoginError = 2001;
    static constexpr int kDeleteError = 2003;
    static constexpr int kRetrieveError = 2004;
    static constexpr int kStatError = 2006;
    // The longest status line taken from a server.
    static constexpr std::size_t kMaxReplyLine = 64 * 1024;

    explicit TOrnPOP(std::unique_ptr<Socket> socket = nullptr);
    ~TOrnPOP() override;

    std::string UserId;
    std::string UserPasswd;
    std::string StrErrorInFormatOfMsg = "Error en el formato del mensaje.";
    std::uint16_t RetrieveProgressStep = 10;
    bool GetUIDLsOnRetrieve = false;
    // A retrieve ends as a failure once this much has arrived; a hostile
    // or broken server cannot fill memory.
    std::size_t MaxMessageSize = std::size_t(256) << 20;

    std::string LastReplyStatus;
    std::string LastReplyText;
    std::uint16_t Progress = 0;

    TNotifyEvent OnDisconnect;
    TOnBeforeRetrieve OnBeforeRetrieve;
    TOnCodeProgressEvent OnRetrieveProgress;
    TNotifyEvent OnAfterRetrieve;
    TOnDeleteEvent OnDelete;

    void Connect();
    bool Login();
    // What STAT and LAST told.
    struct TStat {
        std::uint32_t Count = 0;
        // Count minus LAST's number: signed and wide enough for any two
        // counts, so a LAST above the count shows as negative instead of
        // wrapping to a huge number of new messages. Empty when the server
        // refused LAST (servers need not have it), which is no failure.
        std::optional<std::int64_t> NewCount;
    };
    // Empty, with Failed, when the count is not to be trusted: STAT
    // refused, a count that is no number, a lost connection or a protocol
    // error at STAT or LAST, or no connection to ask.
    std::optional<TStat> Stat();
    // The messages this session holds: STAT's count, less the messages
    // deleted since; 0 before a count and after a new connect.
    std::uint32_t MailCount() const { return mailCount_; }
    void Delete(std::uint32_t MsgIndex);
    bool Retrieve(std::uint32_t MsgIndex, TOrnMsg& Msg);
    bool RetrieveTop(std::uint32_t MsgIndex, std::uint32_t LineCount, TOrnMsg& Msg);
    std::string GetUIDL(std::uint32_t MsgIndex);
    // The unique id of every message from one UIDL without an argument:
    // element i is message i + 1's. Nothing when the server refuses the
    // command (it is optional; Failed stays false and the session open) and
    // nothing, with Failed, when the listing is lost or is not one: a line
    // other than "<number> <id>" for the numbers 1, 2, ... in turn, an id
    // outside printable ASCII, or more than kMaxUidls lines.
    std::optional<std::vector<std::string>> UidlList();
    void Quit();

    // The most ids UidlList takes (a few MiB at most); a larger mailbox is
    // counted, not listed.
    static constexpr std::size_t kMaxUidls = 200000;
    static constexpr std::size_t kMaxUidlLength = 255;

    // What tells one message from another once its number may have been
    // given to another: the server's unique id, or where the server keeps
    // none, the size and Message-ID.
    struct TMessageMark {
        std::string Uidl;        // empty: the server gave no unique id
        std::uint32_t Size = 0;
        std::string MessageId;
        bool operator==(const TMessageMark&) const = default;
    };
    // The mark of message MsgIndex: UIDL; when the server refuses it, LIST
    // and the header block of TOP n 0. Empty, with Failed, when the message
    // is not there (the session stays open) or the session was lost.
    std::optional<TMessageMark> MarkOf(std::uint32_t MsgIndex);

    // The index-th blank-separated word of a reply as a number (brackets
    // and braces dropped), or `def`.
    static int GetNumberWord(const std::string& text, int index, int def);
    // The same word as a count: digits only, no sign, at most 2^32 - 1.
    // Empty when the word is missing or is no such count.
    static std::optional<std::uint32_t> GetCountWord(const std::string& text, int index);

protected:
    std::string ReadReply();
    void RaiseError(int code);
    void Disconnected() override;
    void SocketFailed(int code) override;

private:
    struct ReplyLost {};  // thrown by ReadReply after RaiseError, caught by each operation
    bool DoRetrieve(std::uint32_t MsgIndex, const std::string& command, TOrnMsg& Msg);
    // One line of a multi-line answer without its CR LF, still dot-stuffed;
    // false at the closing ".". Throws ReplyLost as ReadReply does.
    bool ReadListLine(std::string& line);
    void ProtocolError(const char* text);
    bool Lost(const Loss& loss);
    bool UpgradeToTls();

    std::uint32_t mailCount_ = 0;
};
