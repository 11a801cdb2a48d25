#pragma once

#include "mail/Socket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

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
// notifications, host and port selection, sending one command, taking one
// receive, the event pump and the read time-out. Each client keeps its own
// reply reader and error path on top of this.
class MailConnection {
public:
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

    // Processes pending user-interface events; may be empty.
    std::function<void()> PumpEvents;

    TSocketNotifyEvent OnLookup;
    TSocketNotifyEvent OnConnecting;
    TNotifyEvent OnConnect;
    TToFromSocketEvent OnSendTextToSocket;
    TToFromSocketEvent OnReceiveTextFromSocket;
    TOnError OnError;

    // Four decimal numbers from 0 to 255 joined by ".", nothing else.
    static bool IsIPAddress(const std::string& text);
    // The port as a number; defaultPort when Port is not a number in 1..65535.
    int PortNumber(int defaultPort) const;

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

    // Pumps events, sends the text in one call, fires OnSendTextToSocket
    // with `shown` (the text itself unless it carries a secret). Throws
    // MailUsageError when the text holds CR or LF before its end, since
    // those would smuggle a second command onto the wire.
    void SendCommand(const std::string& text, const std::string* shown = nullptr);
    // Sends bytes as they are (message data), no event.
    void SendRaw(const char* data, std::size_t count);

    // Receives use a fixed buffer of this size.
    static constexpr std::size_t kReceiveSize = 1024;
    // How long a receive waits before the event pump runs again.
    static constexpr unsigned kPumpSliceMs = 50;
    enum class ReceiveStatus { Data, NotConnected, Ended, TimedOut };
    // One receive: `chunk` becomes what it delivered (possibly nothing).
    ReceiveStatus ReceiveChunk(std::string& chunk);

    void CloseSocket();
    void Pump() { if (PumpEvents) PumpEvents(); }

    // From the socket's notifications.
    virtual void Disconnected() = 0;             // fire OnDisconnect / OnQuit
    virtual void SocketFailed(int code) = 0;     // the client's error handler

private:
    std::unique_ptr<Socket> socket_;
    // Follows the socket's connect and disconnect notifications, so a
    // receive of 0 bytes can be told apart: nothing open, or the peer left.
    bool socketOpen_ = false;
};

