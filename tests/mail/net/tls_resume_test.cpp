// TLS session resumption against Dovecot with certificates made for the
// run: a second check resumes, and whatever it resumes, the certificate is
// judged as on a full handshake; a refused connection leaves nothing behind
// to resume.
#include "mail/OrnPOP3.h"
#include "mail/PosixSocket.h"
#include "mail/TlsSessionCache.h"
#include "TestPki.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

using mirla::test::DovecotServer;
using mirla::test::Fingerprint;
using mirla::test::TestPki;
using Security = TOrnPOP::TSecurity;

namespace {

TestPki* pki = nullptr;

class PkiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { pki = new TestPki; }
    void TearDown() override
    {
        delete pki;
        pki = nullptr;
    }
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new PkiEnvironment);

struct Outcome {
    bool ok = false;
    std::string error;
    bool resumed = false;
};

// What the client a user runs would see: connect, upgrade, log in, STAT, QUIT.
struct Trust {
    bool ca;
    std::string pin;
};

class TlsResume : public ::testing::Test {
protected:
    void TearDown() override { TestPki::ForgetTrust(); }

    Outcome Check(const std::string& host, Security security, const Trust& trust)
    {
        pki->TrustCa(trust.ca);
        TOrnPOP pop;
        pop.Host = host;
        pop.Port = std::to_string(security == Security::Tls ? server.TlsPort() : server.Port());
        pop.Security = security;
        pop.PinnedSha256 = trust.pin;
        pop.UserId = "alice";
        pop.UserPasswd = "alice-pw";
        Outcome o;
        pop.OnError = [&](MailConnection&, int, const std::string& text) { o.error = text; };
        pop.Connect();
        if (!pop.Failed && pop.Login()) {
            pop.Stat();
            pop.Quit();
            o.ok = o.error.empty();
        }
        o.resumed = dynamic_cast<const PosixSocket&>(pop.SocketRef()).TlsResumed();
        return o;
    }

    DovecotServer server{std::vector<mirla::test::MailUser>{{"alice", "alice-pw"}}, {pki->LocalFile(), pki->KeyFile()}};
    const std::string local = Fingerprint(pki->Local(), true);
};

std::string Pem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, std::size_t(n));
    BIO_free(bio);
    return pem;
}

std::string NotTrusted(const std::string& fingerprint)
{
    return "TLS failed: certificate not trusted (unable to get local issuer certificate) (SHA-256 " + fingerprint + ")";
}

TEST_F(TlsResume, LaterChecksResume)
{
    struct Case {
        const char* name;
        const char* host;
        Security security;
        Trust trust;
    };
    for (const Case& c : std::vector<Case>{
             {"POP3S, trusted CA", "127.0.0.1", Security::Tls, {true, ""}},
             {"STLS, trusted CA", "localhost", Security::StartTls, {true, ""}},
             {"POP3S, pinned without CA", "localhost", Security::Tls, {false, local}}}) {
        SCOPED_TRACE(c.name);
        for (bool resumes : {false, true, true}) {
            Outcome o = Check(c.host, c.security, c.trust);
            EXPECT_TRUE(o.ok) << o.error;
            EXPECT_EQ(o.resumed, resumes);
        }
    }
}

// The stored certificate meets today's trust and pin: a resumed connection
// gets the verdict and the words of a full handshake, and after a refusal
// the next connection starts afresh.
TEST_F(TlsResume, ResumedSessionIsJudgedAgain)
{
    const std::string other = Fingerprint(pki->Other(), true);
    struct Case {
        const char* name;
        const char* host;
        Security security;
        Trust before, after;
        std::string error;  // empty: accepted
    };
    for (const Case& c : std::vector<Case>{
             {"CA no longer trusted", "127.0.0.1", Security::Tls, {true, ""}, {false, ""}, NotTrusted(local)},
             {"pin removed", "localhost", Security::Tls, {false, local}, {false, ""}, NotTrusted(local)},
             {"pin of another certificate", "127.0.0.1", Security::StartTls, {false, local}, {false, other},
              NotTrusted(local)},
             {"CA dropped, certificate pinned", "localhost", Security::StartTls, {true, ""}, {false, local}, ""}}) {
        SCOPED_TRACE(c.name);
        Outcome first = Check(c.host, c.security, c.before);
        ASSERT_TRUE(first.ok) << first.error;
        Outcome resumed = Check(c.host, c.security, c.after);
        EXPECT_TRUE(resumed.resumed);
        EXPECT_EQ(resumed.ok, c.error.empty());
        EXPECT_EQ(resumed.error, c.error);
        Outcome next = Check(c.host, c.security, c.after);
        EXPECT_EQ(next.resumed, c.error.empty()) << "a refused connection left its session to resume";
        EXPECT_EQ(next.error, c.error);
    }
}

// A server that comes back with another certificate on the same port
// cannot resume the old session; the new certificate is refused as without
// any session, and the refusal leaves none.
TEST_F(TlsResume, ChangedCertificateOnTheSamePortIsRefused)
{
    const int port = server.Port(), tlsPort = server.TlsPort();
    struct Case {
        const char* name;
        X509* replacement;
        Trust trust;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {"issued to another name", pki->Other(), {true, ""},
              "TLS failed: certificate is for another host name (SHA-256 " + Fingerprint(pki->Other(), true) + ")"},
             {"pinned one replaced", pki->Expired(), {false, local}, NotTrusted(Fingerprint(pki->Expired(), true))}}) {
        SCOPED_TRACE(c.name);
        server.Restart({pki->LocalFile(), pki->KeyFile()});
        for (bool resumes : {false, true}) {
            Outcome o = Check("localhost", Security::Tls, c.trust);
            ASSERT_TRUE(o.ok) << o.error;
            ASSERT_EQ(o.resumed, resumes);
        }
        const std::string replacement = pki->Folder() + "/replacement.pem";
        mirla::test::WriteFile(replacement, Pem(c.replacement));
        server.Restart({replacement, pki->KeyFile()});
        ASSERT_EQ(server.Port(), port);
        ASSERT_EQ(server.TlsPort(), tlsPort);
        for (int attempt = 0; attempt < 2; ++attempt) {
            Outcome o = Check("localhost", Security::Tls, c.trust);
            EXPECT_FALSE(o.ok);
            EXPECT_FALSE(o.resumed);
            EXPECT_EQ(o.error, c.error);
        }
    }
}

// An OpenSSL server that speaks TLS 1.2 at most, where the session comes
// within the handshake, before the client has judged the certificate: it
// greets each connection and waits for the client to close.
class Tls12Server {
public:
    explicit Tls12Server(const TestPki& pki)
    {
        listen_ = mirla::test::ListenOnLoopback(&port);
        // A refused client is gone before the greeting goes out.
        std::signal(SIGPIPE, SIG_IGN);
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
        SSL_CTX_use_certificate(ctx_, pki.Local());
        SSL_CTX_use_PrivateKey(ctx_, pki.ServerKey());
        thread_ = std::thread([this] { Run(); });
    }
    ~Tls12Server()
    {
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
        SSL_CTX_free(ctx_);
    }

    int port = 0;

private:
    void Run()
    {
        for (;;) {
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                return;
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                SSL_write(ssl, "+OK\r\n", 5);
                char byte;
                while (SSL_read(ssl, &byte, 1) > 0) {
                }
            }
            SSL_free(ssl);
            ::close(fd);
        }
    }

    int listen_ = -1;
    SSL_CTX* ctx_ = nullptr;
    std::thread thread_;
};

TEST(TlsResumeTls12, SessionKeptOnlyOnceTheCertificatePassed)
{
    Tls12Server server(*pki);
    auto connect = [&](bool trustCa, bool& resumed) {
        pki->TrustCa(trustCa);
        PosixSocket socket;
        socket.Open("", "127.0.0.1", server.port, 5000);
        std::string why;
        const bool ok = socket.StartTls({"127.0.0.1", ""}, 5000, why);
        resumed = socket.TlsResumed();
        if (ok) {
            char greeting[16];
            EXPECT_EQ(socket.Receive(greeting, sizeof greeting, 5000), 5);
            EXPECT_EQ(socket.TlsDescription().rfind("TLSv1.2 ", 0), 0u) << socket.TlsDescription();
            socket.Close();  // with close_notify: OpenSSL drops a session ended without one
        }
        return ok;
    };
    bool resumed = true;
    // Refused within the handshake that brought the session: nothing kept.
    EXPECT_FALSE(connect(false, resumed));
    EXPECT_TRUE(connect(true, resumed));
    EXPECT_FALSE(resumed);
    // A TLS 1.2 session serves every later connection.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(connect(true, resumed));
        EXPECT_TRUE(resumed);
    }
    TestPki::ForgetTrust();
}

// Sessions made by hand: an id makes one resumable.
SSL_SESSION* Session(int version, unsigned char id)
{
    SSL_SESSION* s = SSL_SESSION_new();
    SSL_SESSION_set_protocol_version(s, version);
    SSL_SESSION_set1_id(s, &id, 1);
    return s;
}

TEST(TlsSessionCache, TicketsOnceSessionsOftenOldestOut)
{
    TlsSessionCache cache(2);
    SSL_SESSION* v13 = Session(TLS1_3_VERSION, 1);
    SSL_SESSION* v12 = Session(TLS1_2_VERSION, 2);
    cache.Put("a", v13);
    cache.Put("b", v12);
    SSL_SESSION* taken = cache.Take("a");
    EXPECT_EQ(taken, v13);
    SSL_SESSION_free(taken);
    EXPECT_EQ(cache.Take("a"), nullptr);
    for (int i = 0; i < 2; ++i) {
        taken = cache.Take("b");
        EXPECT_EQ(taken, v12);
        SSL_SESSION_free(taken);
    }

    cache.Put("c", v13);
    cache.Put("b", v13);  // replaced: now the newest
    cache.Put("d", v12);  // c, the oldest, makes room
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(cache.Take("c"), nullptr);
    cache.Forget("d");
    EXPECT_EQ(cache.Take("d"), nullptr);
    taken = cache.Take("b");
    EXPECT_EQ(taken, v13);
    SSL_SESSION_free(taken);
    SSL_SESSION_free(v13);
    SSL_SESSION_free(v12);
}

}  // namespace
