#pragma once

#include "mail/Socket.h"

struct ssl_st;
struct ssl_session_st;

// Socket over POSIX TCP: getaddrinfo for names (IPv4 and IPv6), a
// non-blocking descriptor and poll() for every wait, so connect, send and
// receive all end when their time-out passes. After StartTls the same
// descriptor carries OpenSSL's records, waited on the same way.
class PosixSocket : public Socket {
public:
    PosixSocket() = default;
    ~PosixSocket() override;
    PosixSocket(const PosixSocket&) = delete;
    PosixSocket& operator=(const PosixSocket&) = delete;

    void Open(const std::string& hostName, const std::string& address, int port,
              unsigned timeoutMs) override;
    std::size_t Send(const char* data, std::size_t count, unsigned timeoutMs) override;
    long Receive(char* buffer, std::size_t maximum, unsigned timeoutMs) override;
    bool StartTls(const TlsOptions& options, unsigned timeoutMs, std::string& why) override;
    std::string TlsDescription() const override;
    PeerCertificate LastPeerCertificate() const override { return peer_; }
    void Close() override;
    bool IsOpen() const { return fd_ >= 0; }
    std::string LocalHostName() const override;

    // Whether the last StartTls took up a session of an earlier connection
    // (also when its certificate was then refused).
    bool TlsResumed() const { return resumed_; }

private:
    static int NewSession(ssl_st* ssl, ssl_session_st* session);
    [[noreturn]] void Fail(int code, const char* during);
    std::size_t SendTls(const char* data, std::size_t count, unsigned timeoutMs);
    long ReceiveTls(char* buffer, std::size_t maximum, unsigned timeoutMs);
    std::size_t MoreTls(char* buffer, std::size_t room);
    void DropTls(bool notifyPeer);

    int fd_ = -1;
    ssl_st* ssl_ = nullptr;
    PeerCertificate peer_;
    std::string endpoint_;    // the host or address and port Open dialled
    std::string sessionKey_;  // where this connection's TLS sessions are kept
    bool accepted_ = false;   // the certificate passed; sessions may be kept
    bool resumed_ = false;
    ssl_session_st* early_ = nullptr;  // a session that came before the verdict
};
