#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class CancelToken;

// A socket-level failure (send or receive), raised after the socket has told
// its owner through OnError and closed itself. Code is the system error
// number.
class SocketError : public std::runtime_error {
public:
    SocketError(int code, const std::string& what, bool lookup = false)
        : std::runtime_error(what), Code(code), Lookup(lookup) {}
    int Code;
    bool Lookup;  // the host name could not be resolved (Open)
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

    // What StartTls checks the server's certificate against.
    struct TlsOptions {
        std::string hostName;      // checked against the certificate (DNS name or IP address)
        std::string pinnedSha256;  // optional: hex SHA-256 of the certificate, colons optional, any case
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

    // Upgrades the open connection to TLS (STARTTLS/STLS, or right after
    // Open for implicit TLS); from then on Send and Receive carry TLS
    // records with the same results as before. False, with the connection
    // closed and `why` set to a reason that names the certificate's SHA-256
    // fingerprint when the server sent one, so the user can decide to pin
    // it. A pinned fingerprint that matches is trusted without a CA and
    // whatever names the certificate holds; one that does not is ignored,
    // never a reason to go on in plain text.
    virtual bool StartTls(const TlsOptions& options, unsigned timeoutMs, std::string& why) = 0;

    // The certificate the server showed in the last StartTls, also when
    // the handshake or the check then failed, so the user can see what
    // they are asked to trust. Empty (sha256 "") before any, and after Open.
    struct PeerCertificate {
        std::string sha256;     // "AB:CD:..." as openssl x509 -fingerprint prints it
        std::string subject;    // one line, e.g. "CN=mail.example.org, O=Example"
        std::string issuer;
        std::string notBefore;  // "2026-12-13 07:00 UTC"
        std::string notAfter;
        bool trusted = false;   // the system's CAs and the host name vouch for it
        std::string problem;    // why not, in a few words; empty when trusted
        enum class Problem { None, OtherHost, Expired, NotYetValid, Revoked, UnknownIssuer, Other };
        Problem kind = Problem::None;
    };
    virtual PeerCertificate LastPeerCertificate() const = 0;

    // The negotiated protocol and cipher ("TLSv1.3 TLS_AES_256_GCM_SHA384");
    // empty before StartTls succeeded.
    virtual std::string TlsDescription() const = 0;

    // Ends the connection; OnDisconnect fires when it was open.
    virtual void Close() = 0;

    // This machine's name as the system reports it; empty when none.
    virtual std::string LocalHostName() const = 0;

    Events events;
    // Once canceled, every wait ends at once as a failure (ECANCELED): the
    // work this socket serves was called off. Null: only time-outs end waits.
    std::shared_ptr<const CancelToken> cancel;
};

// A fingerprint as compared: hex digits in upper case, colons and blanks
// dropped (users copy them from many tools); "-" for text that is no
// fingerprint, which matches none.
std::string NormalizedFingerprint(const std::string& text);

// The platform's implementation (POSIX sockets).
std::unique_ptr<Socket> MakeDefaultSocket();
