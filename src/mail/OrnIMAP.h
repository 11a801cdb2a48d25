#pragma once

#include "mail/ImapResponse.h"
#include "mail/MailConnection.h"
#include "mail/OrnPOP3.h"

#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TOrnMsg;

// IMAP4rev1 client (RFC 3501 with IDLE, UIDPLUS, MOVE, SPECIAL-USE, SASL-IR,
// LITERAL+) on the same connection layer as the POP3 client: the same TLS,
// pin, waits, deadline and transfer pace. Protocol failures are reported
// through OnError and Failed and close the connection; only misuse throws.
// A socket-level failure reaches the caller as SocketError after OnError, as
// with POP3.
//
// Every response is read by one reader, which takes untagged data wherever
// it comes (EXISTS, EXPUNGE, FETCH flags, BYE in the middle of anything) and
// keeps what it tells in the selected folder's state below. Lines and
// literals are bounded: a line over kMaxLine, a literal over kMaxLiteral
// (kept in memory) or over MaxMessageSize (a message streamed into its
// parser) ends the session as a protocol error (EPROTO, a clear text).
//
// Messages are named by UID only; a sequence number is never sent.
class TOrnIMAP : public MailConnection {
public:
    // Error codes passed to OnError.
    static constexpr int kLoginError = 3001;
    static constexpr int kSelectError = 3002;
    static constexpr int kDeleteError = 3003;
    static constexpr int kRetrieveError = 3004;
    static constexpr int kSearchError = 3005;
    static constexpr int kIdleError = 3006;
    // The longest response line, and the longest literal that is not
    // message data (a header field, a folder name).
    static constexpr std::size_t kMaxLine = 64 * 1024;
    static constexpr std::size_t kMaxLiteral = 1024 * 1024;
    // All a response keeps in memory, lines and literals together.
    static constexpr std::size_t kMaxResponse = 4 * kMaxLiteral;
    // A SEARCH answer is one line of every UID found: room for some
    // hundred thousand, where kMaxLine would end at a few thousand.
    static constexpr std::size_t kMaxSearchLine = 4 * kMaxLiteral;
    // The bytes of the body a Lines fetch asks for, per line wanted.
    static constexpr std::size_t kLineBytes = 200;
    // Within re-IDLE's 29 minutes (RFC 2177) with room for a slow DONE.
    static constexpr std::chrono::minutes kIdleRenew{25};

    explicit TOrnIMAP(std::unique_ptr<Socket> socket = nullptr);
    ~TOrnIMAP() override;

    std::string UserId;
    std::string UserPasswd;
    std::uint16_t RetrieveProgressStep = 10;
    // A message fetch ends as a failure once this much has arrived.
    std::size_t MaxMessageSize = std::size_t(256) << 20;

    // The status response that failed an operation ("NO [AUTHENTICATIONFAILED]
    // Authentication failed.", "BYE ...") and its text alone.
    std::string LastReplyStatus;
    std::string LastReplyText;
    std::uint16_t Progress = 0;

    TNotifyEvent OnDisconnect;
    TOnCodeProgressEvent OnRetrieveProgress;

    // Opens the connection (Port, or 993 with implicit TLS and 143 without
    // when Port is no port number), reads the greeting and the
    // capabilities, and upgrades with STARTTLS when Security asks for it
    // (refused or missing: OnError, nothing secret sent, connection
    // closed); the capabilities are then asked again over TLS.
    void Connect();
    // AUTHENTICATE PLAIN when offered, else LOGIN; never when the server
    // says LOGINDISABLED, nor in plain text when TLS was asked for. True at
    // once after a PREAUTH greeting.
    bool Login();
    // The capabilities as the server last listed them, upper case.
    const std::set<std::string>& Capabilities() const { return caps_; }
    bool Has(std::string_view capability) const;

    // What SELECT / EXAMINE and the untagged data since tell of the selected
    // folder.
    struct TFolder {
        std::string name;
        std::uint32_t exists = 0;
        std::uint32_t uidValidity = 0;
        // 0: the server did not say. Servers tell it at SELECT only: it is
        // raised above every UID a search or fetch answer shows since, so
        // that a session kept open (the push watch) does not keep the
        // number it had before new mail came.
        std::uint32_t uidNext = 0;
        bool readOnly = true;
    };
    // SELECT (readOnly false) or EXAMINE; empty, with Failed, when refused
    // or lost.
    std::optional<TFolder> Select(const std::string& folder, bool readOnly);
    const std::optional<TFolder>& Selected() const { return selected_; }

    struct TStatus {
        std::uint32_t messages = 0;
        std::uint32_t unseen = 0;
        std::uint32_t uidNext = 0;
        std::uint32_t uidValidity = 0;
    };
    // STATUS of a folder that is not the selected one.
    std::optional<TStatus> Status(const std::string& folder);

    // UID SEARCH in the selected folder with `criteria` as written by the
    // caller from fixed words and numbers ("UNSEEN", "UID 17:* UNSEEN"):
    // the UIDs, ascending.
    std::optional<std::vector<std::uint32_t>> UidSearch(const std::string& criteria);

    // What of a message a fetch asks for. Headers and Lines use BODY.PEEK
    // and leave \Seen as it is; Whole asks for BODY[], which marks the
    // message seen in a folder selected read-write.
    enum class TPart { Headers, Lines, Whole };
    // Message `uid` of the selected folder into `msg` (parsed as it arrives,
    // as the POP3 retrieve does); Lines: the header and the first
    // `lineCount` lines of the body. False, with OnError, when the message
    // is not there any more or the session failed.
    bool Fetch(std::uint32_t uid, TPart part, std::uint32_t lineCount, TOrnMsg& msg);
    // UID FETCH uid (UID): the message is still in the selected folder.
    std::optional<bool> Exists(std::uint32_t uid);

    // The folder the server names \Trash (LIST with SPECIAL-USE); empty when
    // it names none or has no SPECIAL-USE (no command is sent then), and
    // empty with Failed when the listing failed.
    std::optional<std::string> TrashFolder();
    // Removes message `uid` from the selected folder: UID MOVE to `trash`
    // (UID COPY + the rest without MOVE) when given, else \Deleted and
    // UID EXPUNGE of that UID alone. Never a plain EXPUNGE, which would
    // remove what others marked: without UIDPLUS the message is only
    // marked \Deleted and stays until the server's own expunge. A message
    // of the trash folder itself is deleted there.
    bool Remove(std::uint32_t uid, const std::optional<std::string>& trash);

    // IDLE on the selected folder. Idle() sends IDLE and waits for the
    // server's "+"; false (no failure) when the server has no IDLE.
    bool Idle();
    enum class TIdleEvent { Changed, TimedOut, Lost };
    // Waits up to `limit` (the cancel token ends it at once) for untagged
    // data: Changed when the folder's count or flags may have changed
    // (EXISTS, EXPUNGE, FETCH), TimedOut when nothing came, Lost when the
    // connection ended or the server said BYE (OnError told why). Only the
    // socket and the cancel token end the wait: neither TimeOut nor an
    // operation deadline applies to it, and nothing wakes it in between.
    // A socket failure (the cancel included) is Lost here, not thrown.
    TIdleEvent WaitIdle(std::chrono::milliseconds limit);
    // DONE and the tagged answer, bounded like every operation.
    bool Done();

    void Logout();

protected:
    void Disconnected() override;
    void SocketFailed(int code) override;

private:
    struct ReplyLost {};  // thrown after RaiseError, caught by each operation
    using Each = std::function<void(const ImapResponse&)>;

    void RaiseError(int code);
    [[noreturn]] void Lost(const Loss& loss);
    [[noreturn]] void ProtocolFail(const std::string& text);
    bool UpgradeToTls();

    // Sends `command` under the session's next tag ("a1", "a2", ...);
    // `shown` is what OnSendTextToSocket gets instead when it holds a secret.
    std::string Send(const std::string& command, const std::string* shown = nullptr);
    // Reads up to the tagged answer of `tag`, handing each untagged
    // response to `each`; LastReplyStatus/Text tell the answer.
    ImapResponse Await(const std::string& tag, const Each& each = {}, std::size_t maxLine = kMaxLine);
    // Send and Await; true on OK.
    bool Exchange(const std::string& command, const Each& each = {}, std::size_t maxLine = kMaxLine);
    // Waits for the server's "+"; false when the tagged answer came instead.
    bool AwaitContinuation(const std::string& tag);
    // The one reader: a whole response with its literals, parsed, its
    // untagged data noted. Throws ReplyLost after RaiseError.
    ImapResponse ReadResponse(std::size_t maxLine = kMaxLine);
    std::string ReadLiteral(std::uint64_t size);
    void StreamLiteral(std::uint64_t size);
    void Note(const ImapResponse& r);
    void RaiseUidNext(std::optional<std::uint32_t> uid);
    // Untagged data already received before a command goes out (IMAP
    // allows it) is read first, so it cannot pass for the command's answer.
    void Drain();
    void AskCapabilities();
    bool AuthenticatePlain();
    bool LoginCommand();

    std::set<std::string> caps_;
    std::optional<TFolder> selected_;
    unsigned tag_ = 0;
    unsigned capsSeen_ = 0;
    bool preauth_ = false;
    bool idling_ = false;
    bool changed_ = false;
    bool loggingOut_ = false;
    std::string idleTag_;
    // While a whole message is fetched: where its data goes as it arrives.
    struct Stream;
    Stream* stream_ = nullptr;
};
