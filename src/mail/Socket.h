#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// A socket-level failure (send or receive), raised after the socket has told
// its owner through OnError and closed itself. Code is the system error
// number.
class SocketError : public std::runtime_error {
public:
    SocketError(int code, const std::string& what) : std::runtime_error(what), Code(code) {}
    int Code;
};

// The blocking TCP client the mail clients drive. Every wait is bounded by
// the time-out handed to the call, so a silent peer can never hold the
// caller for good.
class Socket {
public:
    // Notifications, hooked by the owner.
    struct Events {
        std::function<void()> OnLookup;      // a host name is about to be resolved
        std::function<void()> OnConnecting;  // a connection attempt starts
        std::function<void()> OnConnect;     // connected, before Open returns
        std::function<void()> OnDisconnect;  // the connection ended (Close or peer)
        std::function<void(int code)> OnError;  // send/receive failed, before SocketError
    };

    // Receive's result when nothing arrived within the time-out.
    static constexpr long kTimedOut = -1;

    virtual ~Socket() = default;

    // Connects to `address` (a numeric address, used without lookup) or,
    // when it is empty, to `hostName` (resolved). Throws SocketError when
    // the name cannot be resolved or no connection can be made; no OnError.
    virtual void Open(const std::string& hostName, const std::string& address, int port,
                      unsigned timeoutMs) = 0;

    // Writes all bytes within the time-out (for the whole call); returns the
    // count, or 0 when not connected.
    virtual std::size_t Send(const char* data, std::size_t count, unsigned timeoutMs) = 0;

    // What one receive delivers (at most `maximum` bytes). 0 when not
    // connected or when the peer ended the connection (the socket is then
    // closed and OnDisconnect has fired); kTimedOut when nothing came.
    virtual long Receive(char* buffer, std::size_t maximum, unsigned timeoutMs) = 0;

    // Ends the connection; OnDisconnect fires when it was open.
    virtual void Close() = 0;

    // This machine's name as the system reports it; empty when none.
    virtual std::string LocalHostName() const = 0;

    Events events;
};

// The platform's implementation (POSIX sockets).
std::unique_ptr<Socket> MakeDefaultSocket();
