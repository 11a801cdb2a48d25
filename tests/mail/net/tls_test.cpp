// StartTls against a real OpenSSL server on loopback, with certificates
// made for each run: the checks a user relies on (trust, name, validity,
// pinning, silent peers) must fail closed and say why.

#include "mail/PosixSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate valid from `fromSeconds` to `toSeconds` around now; self-signed
// when no issuer is given.
Cert MakeCert(EVP_PKEY* key, const char* commonName, const char* altNames, X509* issuer,
              EVP_PKEY* issuerKey, long fromSeconds, long toSeconds, bool isCa)
{
    static long serial = 1;
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), toSeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (isCa) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    }
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

std::string Fingerprint(X509* cert, bool colons)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    X509_digest(cert, EVP_sha256(), md, &len);
    std::string out;
    char two[3];
    for (unsigned i = 0; i < len; ++i) {
        if (colons && i)
            out += ':';
        std::snprintf(two, sizeof two, colons ? "%02X" : "%02x", md[i]);
        out += two;
    }
    return out;
}

// One TLS (or deliberately mute) connection on an ephemeral loopback port,
// served on its own thread: it echoes whatever it reads.
class Server {
public:
    enum class Mode { Echo, EchoOnce, Mute, CloseAtOnce };

    Server(X509* cert, EVP_PKEY* key, Mode mode) : mode_(mode)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        if (mode_ == Mode::Mute)
            return;  // the kernel completes the TCP handshake; nobody answers
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, cert);
        SSL_CTX_use_PrivateKey(ctx_, key);
        thread_ = std::thread([this] { Run(); });
    }
    ~Server()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (ctx_)
            SSL_CTX_free(ctx_);
        ::close(listen_);
    }

    int port = 0;
    std::atomic<bool> handshaken{false};

private:
    void Run()
    {
        pollfd p{listen_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 50) == 0) {
        }
        if (stop_)
            return;
        int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0)
            return;
        if (mode_ == Mode::CloseAtOnce) {
            ::close(fd);
            return;
        }
        // A client that gives up must not leave this thread waiting.
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            handshaken = true;
            char buf[4096];
            int n;
            while ((n = SSL_read(ssl, buf, sizeof buf)) > 0)
                if (SSL_write(ssl, buf, n) <= 0 || mode_ == Mode::EchoOnce)
                    break;
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }

    Mode mode_;
    int listen_ = -1;
    SSL_CTX* ctx_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

class TlsSocket : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The echo thread writes with plain write(); a client that hangs up
        // must not end the whole test run.
        std::signal(SIGPIPE, SIG_IGN);
        dir_ = fs::temp_directory_path() / ("mirla-tls-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "nocerts");
        caKey_.reset(EVP_EC_gen("P-256"));
        serverKey_.reset(EVP_EC_gen("P-256"));
        ca_ = MakeCert(caKey_.get(), "Mirla Test CA", nullptr, nullptr, nullptr, -3600, 86400, true);
        local_ = MakeCert(serverKey_.get(), "localhost", "DNS:localhost,IP:127.0.0.1", ca_.get(),
                          caKey_.get(), -3600, 86400, false);
        other_ = MakeCert(serverKey_.get(), "mail.example.org", "DNS:mail.example.org", ca_.get(),
                          caKey_.get(), -3600, 86400, false);
        expired_ = MakeCert(serverKey_.get(), "localhost", "DNS:localhost,IP:127.0.0.1", ca_.get(),
                            caKey_.get(), -7200, -3600, false);
        FILE* f = std::fopen((dir_ / "ca.pem").c_str(), "w");
        PEM_write_X509(f, ca_.get());
        std::fclose(f);
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        ca_.reset();
        local_.reset();
        other_.reset();
        expired_.reset();
        caKey_.reset();
        serverKey_.reset();
    }

    void SetUp() override { TrustCa(false); }
    void TearDown() override
    {
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
    }

    // The system's CAs stay out either way, so the verdicts do not depend
    // on the machine.
    static void TrustCa(bool trust)
    {
        ::setenv("SSL_CERT_FILE", (dir_ / (trust ? "ca.pem" : "missing.pem")).c_str(), 1);
        ::setenv("SSL_CERT_DIR", (dir_ / "nocerts").c_str(), 1);
    }

    bool Connect(Server& server, const Socket::TlsOptions& options, std::string& why,
                 unsigned timeoutMs = 5000)
    {
        socket.Open("", "127.0.0.1", server.port, 5000);
        return socket.StartTls(options, timeoutMs, why);
    }

    static inline fs::path dir_;
    static inline Key caKey_, serverKey_;
    static inline Cert ca_, local_, other_, expired_;
    PosixSocket socket;
};

TEST_F(TlsSocket, TrustedCertificateCarriesDataBothWays)
{
    TrustCa(true);
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        Server server(local_.get(), serverKey_.get(), Server::Mode::Echo);
        std::string why;
        EXPECT_EQ(socket.TlsDescription(), "");
        ASSERT_TRUE(Connect(server, {host, ""}, why)) << why;
        EXPECT_TRUE(socket.TlsDescription().rfind("TLSv1.", 0) == 0) << socket.TlsDescription();

        // Larger than one TLS record, so reading drains what OpenSSL holds.
        std::string line(40000, 'x');
        line += "\r\n";
        ASSERT_EQ(socket.Send(line.data(), line.size(), 5000), line.size());
        std::string echoed;
        char buf[1000];
        while (echoed.size() < line.size()) {
            long n = socket.Receive(buf, sizeof buf, 5000);
            ASSERT_GT(n, 0);
            echoed.append(buf, std::size_t(n));
        }
        EXPECT_EQ(echoed, line);
        EXPECT_EQ(socket.Receive(buf, sizeof buf, 100), Socket::kTimedOut);
        socket.Close();
        EXPECT_FALSE(socket.IsOpen());
        EXPECT_EQ(socket.TlsDescription(), "");
    }
}

TEST_F(TlsSocket, RejectsUntrustedWrongNameAndExpiredCertificates)
{
    struct Case {
        const char* label;
        X509* cert;
        bool trustCa;
        const char* host;
        const char* reason;
    };
    const Case cases[] = {
        {"no CA", local_.get(), false, "localhost", "certificate not trusted"},
        {"other name", other_.get(), true, "localhost", "certificate is for another host name"},
        {"other address", local_.get(), true, "127.0.0.2", "certificate is for another host name"},
        {"expired", expired_.get(), true, "localhost", "certificate expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TrustCa(c.trustCa);
        Server server(c.cert, serverKey_.get(), Server::Mode::Echo);
        bool disconnected = false;
        socket.events.OnDisconnect = [&] { disconnected = true; };
        std::string why;
        EXPECT_FALSE(Connect(server, {c.host, ""}, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_NE(why.find(Fingerprint(c.cert, true)), std::string::npos) << why;
        EXPECT_FALSE(socket.IsOpen());
        EXPECT_TRUE(disconnected);
        EXPECT_EQ(socket.TlsDescription(), "");
        char buf[16];
        EXPECT_EQ(socket.Receive(buf, sizeof buf, 10), 0);
    }
}

TEST_F(TlsSocket, PinnedFingerprintStandsInForTheCaOnlyWhenItMatches)
{
    std::string colonsUpper = Fingerprint(other_.get(), true);
    std::string plainLower = Fingerprint(other_.get(), false);
    for (const std::string& pin : {colonsUpper, plainLower}) {
        SCOPED_TRACE(pin);
        Server server(other_.get(), serverKey_.get(), Server::Mode::Echo);
        std::string why;
        ASSERT_TRUE(Connect(server, {"localhost", pin}, why)) << why;
        ASSERT_EQ(socket.Send("hi\r\n", 4, 5000), 4u);
        char buf[16];
        EXPECT_EQ(socket.Receive(buf, sizeof buf, 5000), 4);
        socket.Close();
    }

    // A pin for another certificate gives no trust of its own.
    Server server(other_.get(), serverKey_.get(), Server::Mode::Echo);
    std::string why;
    EXPECT_FALSE(Connect(server, {"localhost", Fingerprint(local_.get(), true)}, why));
    EXPECT_NE(why.find("certificate not trusted"), std::string::npos) << why;
    EXPECT_NE(why.find(colonsUpper), std::string::npos) << why;
    EXPECT_FALSE(socket.IsOpen());
}

TEST_F(TlsSocket, PeerThatNeverCompletesTheHandshakeFailsInTime)
{
    for (Server::Mode mode : {Server::Mode::Mute, Server::Mode::CloseAtOnce}) {
        Server server(local_.get(), serverKey_.get(), mode);
        std::string why;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Connect(server, {"localhost", ""}, why, 500));
        // Generous: the point is that a mute peer cannot hold the caller.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        EXPECT_EQ(why.rfind("handshake failed: ", 0), 0u) << why;
        EXPECT_FALSE(socket.IsOpen());
    }
}

TEST_F(TlsSocket, PeerClosingAfterTheHandshakeEndsReceive)
{
    TrustCa(true);
    Server server(local_.get(), serverKey_.get(), Server::Mode::EchoOnce);
    bool disconnected = false;
    socket.events.OnDisconnect = [&] { disconnected = true; };
    std::string why;
    ASSERT_TRUE(Connect(server, {"localhost", ""}, why)) << why;
    ASSERT_EQ(socket.Send("x", 1, 5000), 1u);
    char buf[16];
    ASSERT_EQ(socket.Receive(buf, sizeof buf, 5000), 1);
    EXPECT_EQ(socket.Receive(buf, sizeof buf, 5000), 0);
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_TRUE(disconnected);
}

}  // namespace
