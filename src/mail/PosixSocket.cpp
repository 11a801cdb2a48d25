#include "mail/PosixSocket.h"

#include "mail/CancelToken.h"
#include "mail/TlsSessionCache.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on fd until the deadline; returns false on time-out.
// EINTR restarts the wait with what is left of the time. A canceled token
// ends the wait at once as the error ECANCELED.
bool WaitFor(int fd, short events, Clock::time_point deadline, int& error, const CancelToken* cancel)
{
    for (;;) {
        if (cancel && cancel->Canceled()) {
            error = ECANCELED;
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
            left = 0;
        pollfd p[2] = {{fd, events, 0}, {cancel ? cancel->Fd() : -1, POLLIN, 0}};
        int r = ::poll(p, 2, int(left));
        if (r > 0) {
            error = p[1].revents != 0 ? ECANCELED : 0;
            return true;
        }
        if (r == 0)
            return false;
        if (errno != EINTR) {
            error = errno;
            return true;
        }
    }
}

std::string ErrorText(int code, const char* during)
{
    return std::string(during) + ": " + std::strerror(code);
}

// OpenSSL writes to the descriptor with write(), which raises SIGPIPE on a
// connection the peer has reset; the plain path avoids it with
// MSG_NOSIGNAL. Blocking the signal around each TLS call, and taking back
// one it raised, keeps the process alive without touching its handlers.
class SigPipeBlock {
public:
    SigPipeBlock()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigPipeBlock()
    {
        int saved = errno;
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            timespec zero{};
            while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
        errno = saved;
    }
    SigPipeBlock(const SigPipeBlock&) = delete;
    SigPipeBlock& operator=(const SigPipeBlock&) = delete;

private:
    sigset_t pipe_, old_;
    bool wasPending_ = false;
};

std::string CertificateSha256(X509* cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), md, &len) != 1)
        return {};
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned i = 0; i < len; ++i) {
        if (i)
            hex += ':';
        hex += digits[md[i] >> 4];
        hex += digits[md[i] & 15];
    }
    return hex;
}

bool IsIpAddress(const std::string& host)
{
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The first queued OpenSSL error as text, or `fallback` when there is none.
std::string OpenSslReason(const char* fallback)
{
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return fallback;
    const char* reason = ERR_reason_error_string(e);
    return reason ? reason : fallback;
}

std::string VerifyFailure(long result)
{
    switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "certificate is for another host name";
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "certificate expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "certificate not yet valid";
    case X509_V_ERR_CERT_REVOKED:
        return "certificate revoked";
    default:
        return std::string("certificate not trusted (") + X509_verify_cert_error_string(result) + ")";
    }
}

std::string NameLine(X509_NAME* name)
{
    if (!name)
        return {};
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string line(data ? data : "", data ? std::size_t(n) : 0);
    BIO_free(bio);
    return line;
}

std::string TimeLine(const ASN1_TIME* t)
{
    tm when{};
    if (!t || ASN1_TIME_to_tm(t, &when) != 1)
        return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &when);
    return text;
}

Socket::PeerCertificate Describe(X509* cert)
{
    Socket::PeerCertificate d;
    d.sha256 = CertificateSha256(cert);
    d.subject = NameLine(X509_get_subject_name(cert));
    d.issuer = NameLine(X509_get_issuer_name(cert));
    d.notBefore = TimeLine(X509_get0_notBefore(cert));
    d.notAfter = TimeLine(X509_get0_notAfter(cert));
    return d;
}

Socket::PeerCertificate::Problem ProblemKind(long result)
{
    using P = Socket::PeerCertificate::Problem;
    switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return P::OtherHost;
    case X509_V_ERR_CERT_HAS_EXPIRED: return P::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID: return P::NotYetValid;
    case X509_V_ERR_CERT_REVOKED: return P::Revoked;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return P::UnknownIssuer;
    default: return P::Other;
    }
}

// A resumed handshake carries no certificate: the server proves it holds
// the session, and OpenSSL hands back the chain and verdict stored when the
// session was new. The chain is checked again against today's trust, time
// and host name, as the handshake would have, so a resumed connection is
// judged exactly like a full one.
long VerifyStoredChain(SSL* ssl)
{
    X509* leaf = SSL_get0_peer_certificate(ssl);
    X509_STORE_CTX* check = X509_STORE_CTX_new();
    long result = X509_V_ERR_UNSPECIFIED;
    if (leaf && check
        && X509_STORE_CTX_init(check, SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl)), leaf,
                               SSL_get_peer_cert_chain(ssl)) == 1) {
        X509_STORE_CTX_set_default(check, "ssl_server");
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(check);
        X509_VERIFY_PARAM_set1(param, SSL_get0_param(ssl));
        X509_VERIFY_PARAM_set_auth_level(param, SSL_get_security_level(ssl));
        if (X509_verify_cert(check) == 1)
            result = X509_V_OK;
        else if (X509_STORE_CTX_get_error(check) != X509_V_OK)
            result = X509_STORE_CTX_get_error(check);
    }
    X509_STORE_CTX_free(check);
    return result;
}

}  // namespace

std::string NormalizedFingerprint(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out += char(std::toupper(static_cast<unsigned char>(c)));
        else if (c != ':' && c != ' ')
            return "-";  // never matches a digest
    return out;
}

std::unique_ptr<Socket> MakeDefaultSocket()
{
    return std::make_unique<PosixSocket>();
}

PosixSocket::~PosixSocket()
{
    DropTls(false);
    if (early_)
        SSL_SESSION_free(early_);
    if (fd_ >= 0)
        ::close(fd_);
}

void PosixSocket::Open(const std::string& hostName, const std::string& address, int port,
                       unsigned timeoutMs)
{
    Close();
    peer_ = {};
    resumed_ = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    std::string node = address;
    if (!address.empty()) {
        hints.ai_flags = AI_NUMERICHOST;
    } else {
        node = hostName;
        if (events.OnLookup)
            events.OnLookup();
    }
    if (node.empty())
        throw SocketError(EDESTADDRREQ, "No host given.");
    std::string service = std::to_string(port);
    hints.ai_flags |= AI_NUMERICSERV;
    if (cancel && cancel->Canceled())
        throw SocketError(ECANCELED, ErrorText(ECANCELED, ("connect to " + node).c_str()));
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(node.c_str(), service.c_str(), &hints, &list);
    if (rc != 0)
        throw SocketError(rc == EAI_SYSTEM ? errno : EHOSTUNREACH,
                          "Cannot resolve " + node + ": " + ::gai_strerror(rc), rc != EAI_SYSTEM);

    if (events.OnConnecting)
        events.OnConnecting();
    // One deadline for the whole attempt, whichever addresses it tries.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int lastError = ECONNREFUSED;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (r < 0 && errno == EINPROGRESS) {
            int waitError = 0;
            if (!WaitFor(fd, POLLOUT, deadline, waitError, cancel.get())) {
                lastError = ETIMEDOUT;
                ::close(fd);
                break;
            }
            int soError = waitError;
            socklen_t len = sizeof soError;
            if (soError == 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) < 0)
                soError = errno;
            r = soError == 0 ? 0 : -1;
            errno = soError;
        }
        if (r == 0) {
            fd_ = fd;
            break;
        }
        lastError = errno;
        ::close(fd);
        if (lastError == ECANCELED)
            break;
    }
    ::freeaddrinfo(list);
    if (fd_ < 0)
        throw SocketError(lastError, ErrorText(lastError, ("connect to " + node).c_str()));
    endpoint_ = node + " " + service;
    if (events.OnConnect)
        events.OnConnect();
}

std::size_t PosixSocket::Send(const char* data, std::size_t count, unsigned timeoutMs)
{
    if (fd_ < 0)
        return 0;
    if (ssl_)
        return SendTls(data, count, timeoutMs);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::send(fd_, data + done, count - done, MSG_NOSIGNAL);
        if (n > 0) {
            // The time-out bounds the whole call: a peer taking a byte now
            // and then must not hold it for good (the caller sends large
            // data in pieces and judges the pace between them).
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int waitError = 0;
            if (!WaitFor(fd_, POLLOUT, deadline, waitError, cancel.get()))
                Fail(ETIMEDOUT, "send");
            if (waitError)
                Fail(waitError, "send");
            continue;
        }
        Fail(n < 0 ? errno : EPIPE, "send");
    }
    return done;
}

long PosixSocket::Receive(char* buffer, std::size_t maximum, unsigned timeoutMs)
{
    if (fd_ < 0)
        return 0;
    if (ssl_)
        return ReceiveTls(buffer, maximum, timeoutMs);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, maximum, 0);
        if (n > 0)
            return long(n);
        if (n == 0) {
            Close();
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            Fail(errno, "receive");
        int waitError = 0;
        if (!WaitFor(fd_, POLLIN, deadline, waitError, cancel.get()))
            return kTimedOut;
        if (waitError)
            Fail(waitError, "receive");
    }
}

bool PosixSocket::StartTls(const TlsOptions& options, unsigned timeoutMs, std::string& why)
{
    if (fd_ < 0) {
        why = "not connected";
        return false;
    }
    if (ssl_) {
        why = "TLS is already on";
        return false;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Sessions are kept per server dialled and per name checked (also the
    // name sent as SNI): a session is only ever offered where it was made
    // and under the name its certificate was judged for. A failed or
    // refused connection leaves nothing there to resume.
    resumed_ = false;
    accepted_ = false;
    sessionKey_ = endpoint_ + "\n" + options.hostName;
    auto fail = [&](std::string reason, SSL* ssl) {
        why = std::move(reason);
        if (ssl)
            SSL_free(ssl);
        if (early_)
            SSL_SESSION_free(early_);
        early_ = nullptr;
        TlsSessionCache::Shared().Forget(sessionKey_);
        Close();
        return false;
    };
    if (options.hostName.empty() && options.pinnedSha256.empty())
        return fail("no host name to check the certificate against", nullptr);

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return fail("handshake failed: " + OpenSslReason("cannot set up TLS"), nullptr);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Many mail servers close without close_notify; the protocols frame
    // their own data, so a bare end is taken as the peer closing.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_default_verify_paths(ctx);
    // The chain and name are still checked during the handshake; the
    // verdict is read afterwards, so a pinned certificate can overrule it
    // and a failure can be told with the certificate's fingerprint.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // TLS 1.3 tickets arrive after the handshake, while data is read; the
    // callback hears of every session, whenever it comes.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &PosixSocket::NewSession);
    SSL* ssl = SSL_new(ctx);
    SSL_CTX_free(ctx);
    if (!ssl)
        return fail("handshake failed: " + OpenSslReason("cannot set up TLS"), nullptr);
    SSL_set_app_data(ssl, this);
    bool ok = SSL_set_fd(ssl, fd_) == 1;
    if (!options.hostName.empty()) {
        if (IsIpAddress(options.hostName)) {
            ok = ok && X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), options.hostName.c_str()) == 1;
        } else {
            ok = ok && SSL_set_tlsext_host_name(ssl, options.hostName.c_str()) == 1;
            ok = ok && SSL_set1_host(ssl, options.hostName.c_str()) == 1;
        }
    }
    if (!ok)
        return fail("handshake failed: " + OpenSslReason("cannot use the host name"), ssl);
    if (SSL_SESSION* earlier = TlsSessionCache::Shared().Take(sessionKey_)) {
        SSL_set_session(ssl, earlier);
        SSL_SESSION_free(earlier);
    }

    for (;;) {
        int r;
        int callError;
        ERR_clear_error();
        {
            SigPipeBlock block;
            r = SSL_connect(ssl);
            callError = errno;
        }
        if (r == 1)
            break;
        int e = SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            int waitError = 0;
            if (!WaitFor(fd_, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, waitError, cancel.get()))
                return fail("handshake failed: the server did not answer in time", ssl);
            if (waitError)
                return fail("handshake failed: " + std::string(std::strerror(waitError)), ssl);
            continue;
        }
        std::string reason;
        if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && callError == 0))
            reason = "the server closed the connection";
        else if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
            reason = std::strerror(callError);
        else
            reason = OpenSslReason("protocol error");
        return fail("handshake failed: " + reason, ssl);
    }

    resumed_ = SSL_session_reused(ssl) == 1;
    X509* cert = SSL_get0_peer_certificate(ssl);
    if (!cert)
        return fail("handshake failed: the server sent no certificate", ssl);
    std::string fingerprint = CertificateSha256(cert);
    bool pinned = !options.pinnedSha256.empty() &&
                  NormalizedFingerprint(options.pinnedSha256) == NormalizedFingerprint(fingerprint);
    long verdict = resumed_ ? VerifyStoredChain(ssl) : SSL_get_verify_result(ssl);
    peer_ = Describe(cert);
    peer_.trusted = verdict == X509_V_OK && !options.hostName.empty();
    if (!peer_.trusted)
        peer_.problem = verdict == X509_V_OK ? "no host name to check" : VerifyFailure(verdict);
    peer_.kind = peer_.trusted ? PeerCertificate::Problem::None : ProblemKind(verdict);
    if (!pinned && verdict != X509_V_OK)
        return fail(VerifyFailure(verdict) + " (SHA-256 " + fingerprint + ")", ssl);
    if (!pinned && options.hostName.empty())
        return fail("certificate does not match the pinned fingerprint (SHA-256 " + fingerprint + ")", ssl);
    ssl_ = ssl;
    accepted_ = true;
    if (early_) {
        TlsSessionCache::Shared().Put(sessionKey_, early_);
        SSL_SESSION_free(early_);
        early_ = nullptr;
    }
    return true;
}

int PosixSocket::NewSession(SSL* ssl, SSL_SESSION* session)
{
    auto* self = static_cast<PosixSocket*>(SSL_get_app_data(ssl));
    if (!self)
        return 0;
    // TLS 1.2 hands over its session inside the handshake, before the
    // certificate has been judged: it waits for the verdict, out of reach
    // of connections on other threads.
    if (self->accepted_) {
        TlsSessionCache::Shared().Put(self->sessionKey_, session);
    } else {
        if (self->early_)
            SSL_SESSION_free(self->early_);
        SSL_SESSION_up_ref(session);
        self->early_ = session;
    }
    return 0;  // OpenSSL keeps (and drops) its own reference
}

std::string PosixSocket::TlsDescription() const
{
    if (!ssl_)
        return {};
    return std::string(SSL_get_version(ssl_)) + " " + SSL_get_cipher_name(ssl_);
}

std::size_t PosixSocket::SendTls(const char* data, std::size_t count, unsigned timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < count) {
        std::size_t written = 0;
        int r;
        int callError;
        ERR_clear_error();
        {
            SigPipeBlock block;
            r = SSL_write_ex(ssl_, data + done, count - done, &written);
            callError = errno;
        }
        if (r == 1) {
            done += written;
            continue;
        }
        int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            int waitError = 0;
            if (!WaitFor(fd_, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, waitError, cancel.get()))
                Fail(ETIMEDOUT, "send");
            if (waitError)
                Fail(waitError, "send");
            continue;
        }
        DropTls(false);
        Fail(e == SSL_ERROR_SYSCALL && callError ? callError : (e == SSL_ERROR_SYSCALL ? EPIPE : EPROTO), "send");
    }
    return done;
}

long PosixSocket::ReceiveTls(char* buffer, std::size_t maximum, unsigned timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t got = 0;
        int r;
        int callError;
        ERR_clear_error();
        {
            SigPipeBlock block;
            r = SSL_read_ex(ssl_, buffer, maximum, &got);
            callError = errno;
        }
        if (r == 1)
            return long(got + MoreTls(buffer + got, maximum - got));
        int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_ZERO_RETURN) {
            Close();
            return 0;
        }
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            int waitError = 0;
            if (!WaitFor(fd_, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, waitError, cancel.get()))
                return kTimedOut;
            if (waitError)
                Fail(waitError, "receive");
            continue;
        }
        DropTls(false);
        Fail(e == SSL_ERROR_SYSCALL && callError ? callError : EPROTO, "receive");
    }
}

std::size_t PosixSocket::MoreTls(char* buffer, std::size_t room)
{
    // A TLS record holds at most 16 KiB; one receive takes whatever more is
    // already here without waiting, so a large message costs the reader a
    // quarter of the calls. Anything but data ends the loop quietly: the
    // next receive meets the same state and reports it.
    std::size_t total = 0;
    SigPipeBlock block;
    while (room > 0) {
        std::size_t got = 0;
        ERR_clear_error();
        if (SSL_read_ex(ssl_, buffer + total, room, &got) != 1) {
            ERR_clear_error();
            break;
        }
        total += got;
        room -= got;
    }
    return total;
}

void PosixSocket::DropTls(bool notifyPeer)
{
    accepted_ = false;
    if (!ssl_)
        return;
    if (notifyPeer) {
        // One try only: the close_notify is a courtesy, not worth a wait.
        SigPipeBlock block;
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    SSL_free(ssl_);
    ssl_ = nullptr;
}

void PosixSocket::Close()
{
    if (fd_ < 0)
        return;
    DropTls(true);
    ::close(fd_);
    fd_ = -1;
    if (events.OnDisconnect)
        events.OnDisconnect();
}

std::string PosixSocket::LocalHostName() const
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

void PosixSocket::Fail(int code, const char* during)
{
    if (events.OnError)
        events.OnError(code);
    Close();
    throw SocketError(code, ErrorText(code, during));
}
