#pragma once

#include "mail/Socket.h"

#include <chrono>
#include <deque>
#include <string>
#include <vector>

// A scripted socket for transcript tests: the test queues what the server
// delivers, one entry per receive, and reads back every byte the client
// sent, in order with what it received. A receive with nothing queued
// behaves as a silent server: it returns "timed out" after a few
// milliseconds, so tests of silence set a short TimeOut on the client.
class FakeSocket : public Socket {
public:
    // Script, one entry per receive. A chunk longer than the receive buffer
    // is delivered over several receives.
    FakeSocket& Serve(const std::string& chunk);
    FakeSocket& ServeClose();            // the server ends the connection
    FakeSocket& ServeSilence();          // the server says nothing more until the client gives up
    FakeSocket& ServeError(int code);    // the receive fails at socket level

    // The next open fails (name not found, refused).
    int failOpen = 0;
    // Sends from this one on (1-based) fail with sendErrorCode.
    int failSendFrom = 0;
    int sendErrorCode = 32;  // EPIPE
    std::string localHostName = "testhost";
    // StartTls's scripted outcome; a failure closes the connection.
    bool tlsResult = true;
    std::string tlsWhy = "certificate not trusted";
    std::string tlsDescription = "TLSv1.3 TLS_AES_256_GCM_SHA384";
    // What LastPeerCertificate reports once StartTls ran.
    PeerCertificate peerCertificate;

    // What the client did. Log entries are "C: bytes" (sent) and
    // "S: bytes" (received), or "open host|address|port", "tls host pin", "close",
    // "timeout", "peer-close", "error N".
    std::vector<std::string> log;
    std::string sent;      // every client byte, in order
    int sends = 0;
    int receives = 0;
    std::string openedHost, openedAddress;
    int openedPort = 0;
    unsigned lastTimeOut = 0;

    // A scripted clock for the client (MailConnection::ClockNow). It moves
    // only here: each chunk arrives `chunkDelay` after the client starts
    // waiting for it (a shorter wait times out and the chunk stays), a
    // silent receive takes its whole wait, and with sendBytesPerSecond set a
    // send takes its bytes at that rate, failing with ETIMEDOUT when they
    // do not fit in its time-out.
    std::chrono::steady_clock::time_point Now() const { return now_; }
    std::chrono::milliseconds chunkDelay{0};
    std::size_t sendBytesPerSecond = 0;

    // The client bytes only ("C: " entries), one per send.
    std::vector<std::string> Commands() const;
    std::size_t Pending() const { return script_.size(); }
    // Forgets what the script still holds.
    void DropScript()
    {
        script_.clear();
        waited_ = std::chrono::milliseconds(0);
    }

    void Open(const std::string& hostName, const std::string& address, int port,
              unsigned timeoutMs) override;
    std::size_t Send(const char* data, std::size_t count, unsigned timeoutMs) override;
    long Receive(char* buffer, std::size_t maximum, unsigned timeoutMs) override;
    bool StartTls(const TlsOptions& options, unsigned timeoutMs, std::string& why) override;
    std::string TlsDescription() const override { return tls_ ? tlsDescription : std::string(); }
    PeerCertificate LastPeerCertificate() const override { return tlsTried_ ? peerCertificate : PeerCertificate{}; }
    void Close() override;
    bool IsOpen() const { return open_; }
    std::string LocalHostName() const override { return localHostName; }

private:
    [[noreturn]] void Fail(int code);
    void DropSilence();

    enum class Kind { Chunk, Close, Silence, Error };
    struct Step {
        Kind kind;
        std::string data;
        int code = 0;
    };
    std::deque<Step> script_;
    bool open_ = false;
    bool tls_ = false;
    bool tlsTried_ = false;
    std::chrono::steady_clock::time_point now_{};
    std::chrono::milliseconds waited_{0};  // for the chunk at the front
};
