// StartTls against a real OpenSSL server on loopback, with certificates
// made for each run: the checks a user relies on (trust, name, validity,
// pinning, silent peers) must fail closed and say why.

#include "mail/PosixSocket.h"
#include "TestPki.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using mirla::test::Cert;
using mirla::test::Fingerprint;
using mirla::test::Key;
using mirla::test::TestPki;

// One TLS (or deliberately mute) connection on an ephemeral loopback port,
// served on its own thread: it echoes whatever it reads.
class Server {
public:
    // Echo echoes until the client stops, EchoOnce echoes a single read and shuts down, Mute never
    // answers, and CloseAtOnce accepts the TCP connection and closes it before any TLS.
    enum class Mode { Echo, EchoOnce, Mute, CloseAtOnce };

    // The port is filled in by ListenOnLoopback before any mode is looked at, so even a Mute
    // server has a port to connect to.
    Server(X509* cert, EVP_PKEY* key, Mode mode) : mode_(mode)
    {
        listen_ = mirla::test::ListenOnLoopback(&port);
        // No context and no thread here, so the destructor only closes the listener.
        if (mode_ == Mode::Mute)
            return;  // the kernel completes the TCP handshake; nobody answers
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, cert);
        SSL_CTX_use_PrivateKey(ctx_, key);
        // The thread starts only after the context holds its certificate and key, since Run uses
        // ctx_ as soon as a client arrives.
        thread_ = std::thread([this] { Run(); });
    }
    ~Server()
    {
        // Run polls in 50 ms slices until a client connects, so a stop before any connection ends
        // it quickly. Once it has accepted, it is bounded by the 5 s receive limit set on the
        // connection.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (ctx_)
            SSL_CTX_free(ctx_);
        ::close(listen_);
    }

    int port = 0;
    // Written by the server thread and readable from the test thread, hence atomic.
    std::atomic<bool> handshaken{false};

private:
    void Run()
    {
        pollfd p{listen_, POLLIN, 0};
        // Waits in 50 ms slices so a destructor's stop_ is seen without a client ever connecting.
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
        // A client that rejects the certificate makes SSL_accept fail; the thread then just frees
        // the SSL object and closes the connection.
        if (SSL_accept(ssl) == 1) {
            handshaken = true;
            char buf[4096];
            int n;
            while ((n = SSL_read(ssl, buf, sizeof buf)) > 0)
                if (SSL_write(ssl, buf, n) <= 0 || mode_ == Mode::EchoOnce)
                    break;
            // The close this sends is what ends the client's Receive in the EchoOnce test.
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
    // One PKI serves the whole suite. The certificate and key pointers are copied out here and
    // used only until TearDownTestSuite deletes pki_.
    static void SetUpTestSuite()
    {
        // The echo thread writes with plain write(); a client that hangs up
        // must not end the whole test run.
        std::signal(SIGPIPE, SIG_IGN);
        pki_ = new TestPki;
        local_ = pki_->Local();
        other_ = pki_->Other();
        expired_ = pki_->Expired();
        serverKey_ = pki_->ServerKey();
    }
    static void TearDownTestSuite()
    {
        delete pki_;
        pki_ = nullptr;
    }

    // Each test starts with the CA untrusted and opts in with TrustCa(true).
    void SetUp() override { TrustCa(false); }
    void TearDown() override { TestPki::ForgetTrust(); }

    static void TrustCa(bool trust) { pki_->TrustCa(trust); }

    // The TCP open always gets 5000 ms; only the handshake limit varies, which is what the
    // silent-peer test shortens.
    bool Connect(Server& server, const Socket::TlsOptions& options, std::string& why,
                 unsigned timeoutMs = 5000)
    {
        socket.Open("", "127.0.0.1", server.port, 5000);
        return socket.StartTls(options, timeoutMs, why);
    }

    static inline TestPki* pki_ = nullptr;
    static inline EVP_PKEY* serverKey_ = nullptr;
    static inline X509 *local_ = nullptr, *other_ = nullptr, *expired_ = nullptr;
    // One socket per test, reused across a test's loop. The cases reopen it through Connect after
    // a close or a failed handshake.
    PosixSocket socket;
};

TEST_F(TlsSocket, TrustedCertificateCarriesDataBothWays)
{
    TrustCa(true);
    // With the CA trusted, both the name and the address form must match the local certificate.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        Server server(local_, serverKey_, Server::Mode::Echo);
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
        // After the whole echo, a 100 ms read times out instead of returning 0, so the connection
        // is still up.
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
        {"no CA", local_, false, "localhost", "certificate not trusted"},
        {"other name", other_, true, "localhost", "certificate is for another host name"},
        {"other address", local_, true, "127.0.0.2", "certificate is for another host name"},
        {"expired", expired_, true, "localhost", "certificate expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TrustCa(c.trustCa);
        Server server(c.cert, serverKey_, Server::Mode::Echo);
        // Set anew each pass so the flag belongs to this case's connection.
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
        // On a socket closed by a failed handshake, Receive returns 0 instead of throwing.
        EXPECT_EQ(socket.Receive(buf, sizeof buf, 10), 0);
    }
}

TEST_F(TlsSocket, PinnedFingerprintStandsInForTheCaOnlyWhenItMatches)
{
    std::string colonsUpper = Fingerprint(other_, true);
    std::string plainLower = Fingerprint(other_, false);
    for (const std::string& pin : {colonsUpper, plainLower}) {
        SCOPED_TRACE(pin);
        Server server(other_, serverKey_, Server::Mode::Echo);
        std::string why;
        // The CA is untrusted here, since SetUp left it off, and other_ is the certificate that
        // fails on the name in the rejection test, so the pin alone passes both checks.
        ASSERT_TRUE(Connect(server, {"localhost", pin}, why)) << why;
        ASSERT_EQ(socket.Send("hi\r\n", 4, 5000), 4u);
        char buf[16];
        EXPECT_EQ(socket.Receive(buf, sizeof buf, 5000), 4);
        socket.Close();
    }

    // A pin for another certificate gives no trust of its own.
    Server server(other_, serverKey_, Server::Mode::Echo);
    std::string why;
    // The server presents other_ while the pin names local_.
    EXPECT_FALSE(Connect(server, {"localhost", Fingerprint(local_, true)}, why));
    EXPECT_NE(why.find("certificate not trusted"), std::string::npos) << why;
    // The message carries the fingerprint of the certificate served, not that of the pin.
    EXPECT_NE(why.find(colonsUpper), std::string::npos) << why;
    EXPECT_FALSE(socket.IsOpen());
}

TEST_F(TlsSocket, PeerThatNeverCompletesTheHandshakeFailsInTime)
{
    for (Server::Mode mode : {Server::Mode::Mute, Server::Mode::CloseAtOnce}) {
        // Mute leaves the connection waiting in the listen backlog with no reply; CloseAtOnce
        // closes it before any TLS bytes.
        Server server(local_, serverKey_, mode);
        std::string why;
        auto start = std::chrono::steady_clock::now();
        // 500 ms for the handshake, against the 4 s bound checked below.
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
    Server server(local_, serverKey_, Server::Mode::EchoOnce);
    bool disconnected = false;
    socket.events.OnDisconnect = [&] { disconnected = true; };
    std::string why;
    ASSERT_TRUE(Connect(server, {"localhost", ""}, why)) << why;
    ASSERT_EQ(socket.Send("x", 1, 5000), 1u);
    char buf[16];
    ASSERT_EQ(socket.Receive(buf, sizeof buf, 5000), 1);
    // EchoOnce has shut down after its one echo, so the next read returns 0, closes the socket and
    // fires OnDisconnect.
    EXPECT_EQ(socket.Receive(buf, sizeof buf, 5000), 0);
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_TRUE(disconnected);
}

}  // namespace
