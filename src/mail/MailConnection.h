#pragma once

#include "mail/Socket.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class MailConnection;

// Event types shared by the POP3 and SMTP clients. Sender is the client.
using TNotifyEvent = std::function<void(MailConnection& Sender)>;
using TSocketNotifyEvent = std::function<void(MailConnection& Sender, Socket& Socket)>;
using TToFromSocketEvent = std::function<void(MailConnection& Sender, const std::string& s)>;
using TOnError = std::function<void(MailConnection& Sender, int Error, const std::string& Msg)>;

// Misuse of a mail client ("Not connected." and the like). Protocol
// failures never throw; they go through OnError and Failed.
class MailUsageError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The connection layer both mail clients stand on: the socket and its
// notifications, host and port selection, sending one command, reading
// received bytes as lines or as raw data, and the bounds of
// every wait. Each client keeps its own reply reader and error path on top
// of this.
//
// Bounds, besides each wait's TimeOut:
// - an operation deadline (SetDeadline, or a Bound of kOperationWaits
//   waits): every wait (connect, send, receive) ends at the earlier of its
//   TimeOut and the deadline; once the deadline has passed no wait starts
//   and the step fails like a time-out. Every operation of the clients
//   runs inside such a Bound when its caller set none. The deadline stands
//   still while message data moves, which the pace below bounds instead:
//   a large message on an honest link may take longer than a few waits.
// - a pace for long transfers (message data in either direction): the
//   transfer is measured in windows of max(TimeOut, 10 s), and a window that
//   moved less than 1 KiB per second of its length fails the transfer
//   (ETIMEDOUT, "Transfer too slow."). With no byte at all the wait's own
//   TimeOut ends it sooner. A server dripping data is so dropped within one
//   window plus one TimeOut, while an honest link of 100 kB/s is a hundred
//   times above the floor.
class MailConnection {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~MailConnection();
    MailConnection(const MailConnection&) = delete;
    MailConnection& operator=(const MailConnection&) = delete;

    std::string Host;
    std::string Port;
    bool Connected = false;
    bool Failed = false;
    bool Canceled = false;
    // Bounds every wait for the server: a connect, a send, a receive.
    std::uint32_t TimeOut = 60000;

    // How the session is protected: implicit TLS right after the connect,
    // an upgrade on the protocol's own command (STLS, STARTTLS), or none.
    // Once TLS is asked for nothing secret goes out unless the upgrade
    // succeeded; a failed upgrade ends the connection through OnError,
    // never in plain text.
    enum class TSecurity { None, Tls, StartTls };
    TSecurity Security = TSecurity::None;
    // Optional hex SHA-256 of the server's certificate, trusted without a CA.
    std::string PinnedSha256;
    // "tls", "starttls", "none" in any case; empty is "none". Anything else
    // is empty, so a mistyped setting cannot fall back to plain text.
    static std::optional<TSecurity> ParseSecurity(std::string_view text);

    // The clock the waits, the deadline and the transfer pace are measured
    // by; empty means the steady clock. Tests put a scripted clock here.
    std::function<Clock::time_point()> ClockNow;
    // That clock's time: a deadline set from another clock would not be
    // the one the waits keep.
    Clock::time_point Now() const { return ClockNow ? ClockNow() : Clock::now(); }

    // Bounds everything the client does from now on until ClearDeadline.
    void SetDeadline(Clock::time_point deadline);
    void ClearDeadline();

    // How many waits of TimeOut the command/reply exchanges of one
    // operation may take in all: a server that answers each step just in
    // time cannot stretch an operation to one wait per step, nor a reply
    // dripped a byte per wait to one wait per byte.
    static constexpr int kOperationWaits = 3;
    // While it lives, what the client does is one operation: its exchanges
    // end within kOperationWaits waits of TimeOut (as TimeOut is when the
    // Bound starts), its message data is held to the pace. Inside a
    // deadline already set it changes nothing.
    class Bound {
    public:
        explicit Bound(MailConnection& c);
        ~Bound();
        Bound(const Bound&) = delete;
        Bound& operator=(const Bound&) = delete;

    private:
        MailConnection& c_;
        bool own_;
    };

    TSocketNotifyEvent OnLookup;
    TSocketNotifyEvent OnConnecting;
    TNotifyEvent OnConnect;
    TToFromSocketEvent OnSendTextToSocket;
    TToFromSocketEvent OnReceiveTextFromSocket;
    TOnError OnError;

    // Four decimal numbers from 0 to 255 joined by ".", nothing else.
    static bool IsIPAddress(const std::string& text);
    // "localhost", an address of 127.0.0.0/8 or "::1": a host whose traffic
    // never leaves this machine.
    static bool IsLoopbackHost(const std::string& host);
    // The port as a number; defaultPort when Port is not a number in 1..65535.
    int PortNumber(int defaultPort) const;

    // Why the last connect could not be made (code 0 when it was made or
    // not tried): the system error number, whether the name was unknown,
    // and the socket's text.
    struct OpenFailure {
        int code = 0;
        bool lookup = false;
        std::string text;
    };
    const OpenFailure& LastOpenFailure() const { return openFailure_; }

    // What ended the session last, so the user can be told why in plain
    // words: the code the client's RaiseError was given (a POP3 error code,
    // an SMTP step's result, or a system error number), the system error
    // number when the connection was lost rather than answered (0 when a
    // reply ended it), and whether TLS could not be put in place (handshake
    // failed, upgrade refused or not offered). Cleared by every connect.
    struct FailureNote {
        int reason = 0;
        int lost = 0;
        bool tls = false;
    };
    const FailureNote& LastFailure() const { return failure_; }

    Socket& SocketRef() { return *socket_; }
    const Socket& SocketRef() const { return *socket_; }

    // part * 100 / whole rounded to the nearest integer, halves to even,
    // clamped to the 16-bit range the progress events carry.
    static std::uint16_t RoundedPercent(std::uint64_t part, std::uint64_t whole);

protected:
    explicit MailConnection(std::unique_ptr<Socket> socket);

    // Host/port selection and the blocking open. False when the open failed
    // (nothing fired); the caller sets Failed.
    bool OpenSocket(int defaultPort);

    // Sends the text in one call, fires OnSendTextToSocket
    // with `shown` (the text itself unless it carries a secret). Throws
    // MailUsageError when the text holds CR or LF before its end, since
    // those would smuggle a second command onto the wire. Bytes still
    // buffered at this point came before the command and cannot be its
    // reply: the next ReadLine fails. Past the deadline nothing is sent and
    // the read that follows fails.
    void SendCommand(const std::string& text, const std::string* shown = nullptr);
    // Sends bytes as they are (message data), no event, in pieces held to
    // the transfer pace (StartTransfer). A failure goes through SocketFailed
    // and then throws SocketError, as a failing socket does.
    void SendRaw(const char* data, std::size_t count);

    // Receives ask for up to this much at once.
    static constexpr std::size_t kReceiveSize = 64 * 1024;
    // Sends of message data go in pieces of this size, so the pace is
    // checked while a large block is on its way.
    static constexpr std::size_t kSendPiece = 16 * 1024;

    // Why the last ReadLine, ReadData or KeepPace failed: a system error
    // number and the text the client reports.
    struct Loss {
        int code = 0;
        const char* text = "";
    };
    const Loss& LastLoss() const { return loss_; }

    // One line ending in CR LF (returned with it), joined across receives;
    // what follows stays buffered. False, with LastLoss, when the line is
    // longer than `maxLine`, the connection is gone, a wait ran out, or the
    // bytes came before the command was sent.
    bool ReadLine(std::string& line, std::size_t maxLine);
    // Appends the buffered bytes to `into`, or when there are none, what one
    // receive delivers. False, with LastLoss, as ReadLine.
    bool ReadData(std::string& into);
    // Appends the buffered bytes to `into`; false when there were none.
    bool TakeBuffered(std::string& into);
    // Gives back bytes read past the end of a reply.
    void Unread(std::string_view bytes);

    // While it lives, message data moves: its pace is measured from the
    // start, and the operation deadline stands still until it ends.
    class Transfer {
    public:
        explicit Transfer(MailConnection& c) : c_(c) { c_.StartTransfer(); }
        ~Transfer() { c_.EndTransfer(); }
        Transfer(const Transfer&) = delete;
        Transfer& operator=(const Transfer&) = delete;

    private:
        MailConnection& c_;
    };
    // Counts bytes moved; false, with LastLoss, once a window fell below
    // the floor.
    bool KeepPace(std::size_t moved);


    // The TLS handshake on the open connection, checked against Host and
    // PinnedSha256 and bounded like every other wait. False with the
    // connection closed and `why` set.
    bool StartTls(std::string& why);
    // True once TLS protects the connection.
    bool TlsActive() const { return !socket_->TlsDescription().empty(); }
    // The client's RaiseError records why (LastFailure). The first failure
    // of a session is its cause: what a closed connection raises after it
    // (a step that then fails too) says nothing new.
    void NoteFailure(int reason, int lost)
    {
        if (failure_.reason != 0 || failure_.lost != 0)
            return;
        failure_.reason = reason;
        failure_.lost = lost;
    }
    void NoteTlsFailure() { failure_.tls = true; }

    void CloseSocket();

    // From the socket's notifications.
    virtual void Disconnected() = 0;             // fire OnDisconnect / OnQuit
    virtual void SocketFailed(int code) = 0;     // the client's error handler

private:
    enum class ReceiveStatus { Data, NotConnected, Ended, TimedOut, Late };
    // One receive appended to `into`.
    ReceiveStatus ReceiveInto(std::string& into);
    bool Lose(ReceiveStatus status);
    bool Lose(int code, const char* text);
    bool DeadlinePassed() const { return hasDeadline_ && Now() >= deadline_; }
    void StartTransfer();
    void EndTransfer();
    // The wait allowed now: TimeOut, or less when the deadline is nearer.
    unsigned WaitMs() const;
    [[noreturn]] void FailTransfer(int code, const char* text);

    std::unique_ptr<Socket> socket_;
    OpenFailure openFailure_;
    FailureNote failure_;
    // Follows the socket's connect and disconnect notifications, so a
    // receive of 0 bytes can be told apart: nothing open, or the peer left.
    bool socketOpen_ = false;
    std::string inbox_;        // received bytes no read has taken yet
    bool early_ = false;       // bytes were buffered when the last command went out
    Loss loss_;
    bool hasDeadline_ = false;
    Clock::time_point deadline_;
    // A deadline standing still during a transfer, and what was left of it.
    bool deadlinePaused_ = false;
    Clock::duration pausedLeft_{};
    Clock::time_point windowStart_;
    std::uint64_t windowBytes_ = 0;
};

