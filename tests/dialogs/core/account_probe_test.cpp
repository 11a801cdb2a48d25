// The account dialogs' connection test against a real Dovecot that requires
// TLS: every outcome a user can meet, said in plain words, the untrusted
// certificate offered and then pinned, nothing secret sent without the
// protection asked for, and the background runner's cancel.
#include "mail/OrnPOP3.h"
#include "FakeSocket.h"
#include "Pop3Conversation.h"
#include "TestPki.h"
#include "TestServers.h"
#include "WaitUntil.h"
#include "dialogs/core/AccountProbe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

using mirla::test::DovecotServer;
using mirla::test::Fingerprint;
using mirla::test::TestPki;
using mirla::test::WaitUntil;
using Outcome = ProbeResult::Outcome;

namespace {

struct Servers {
    TestPki pki;
    DovecotServer pop{std::vector<mirla::test::MailUser>{{"alice", "alice-pw"}}, {pki.LocalFile(), pki.KeyFile()}};
};
Servers* servers = nullptr;

class Env : public ::testing::Environment {
public:
    void SetUp() override
    {
        servers = new Servers;
        servers->pop.Deliver("alice", "Subject: one\r\n\r\nx\r\n");
        servers->pop.Deliver("alice", "Subject: two\r\n\r\ny\r\n");
    }
    void TearDown() override
    {
        delete servers;
        servers = nullptr;
    }
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new Env);

class Probe : public ::testing::Test {
protected:
    void TearDown() override { TestPki::ForgetTrust(); }
    ProbeTarget Target(const std::string& security, int port, const std::string& password = "alice-pw")
    {
        ProbeTarget t;
        t.host = "127.0.0.1";
        t.port = port;
        t.security = security;
        t.user = "alice";
        t.password = password;
        t.waitMs = 5000;
        return t;
    }
};

TEST_F(Probe, OutcomesInPlainWords)
{
    servers->pki.TrustCa(true);
    const int tls = servers->pop.TlsPort(), plain = servers->pop.Port();
    const int nobody = mirla::test::FreeLoopbackPort();
    struct Case {
        const char* name;
        ProbeTarget target;
        Outcome outcome;
        const char* says;   // part of the reason
    };
    ProbeTarget unknownHost = Target("tls", tls);
    unknownHost.host = "pop.nowhere.invalid";
    ProbeTarget otherName = Target("tls", tls);
    otherName.host = "127.0.0.3";   // served, but not named by the certificate
    const std::vector<Case> cases = {
        {"TLS, right password", Target("tls", tls), Outcome::Passed, "2 封郵件"},
        {"STARTTLS, right password", Target("starttls", plain), Outcome::Passed, "連線已加密"},
        {"plain on loopback", Target("", plain), Outcome::Passed, "沒有加密"},
        {"wrong password", Target("tls", tls, "wrong"), Outcome::WrongLogin, "拒絕了帳號或密碼"},
        {"nothing listening", Target("tls", nobody), Outcome::Refused, "拒絕連線"},
        {"unknown server", unknownHost, Outcome::NotFound, "找不到伺服器 \"pop.nowhere.invalid\""},
        {"typo in the setting", Target("ssl", tls), Outcome::BadSecurity, "\"ssl\""},
        {"TLS spoken to the plain port", Target("tls", plain), Outcome::TlsFailed, "無法建立安全連線"},
        {"certificate for another name", otherName, Outcome::Untrusted, "發給另一個主機名稱"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeResult r = ProbeAccount(c.target);
        EXPECT_EQ(r.outcome, c.outcome) << r.reason;
        EXPECT_NE(r.reason.find(c.says), std::string::npos) << r.reason;
    }
}

TEST_F(Probe, UntrustedCertificateIsOfferedThenPinned)
{
    servers->pki.TrustCa(false);
    const std::string fingerprint = Fingerprint(servers->pki.Local(), true);
    ProbeTarget t = Target("tls", servers->pop.TlsPort());
    ProbeResult r = ProbeAccount(t);
    EXPECT_EQ(r.outcome, Outcome::Untrusted) << r.reason;
    EXPECT_NE(r.reason.find("沒有受信任的憑證機構"), std::string::npos) << r.reason;
    EXPECT_EQ(r.certificate.sha256, fingerprint);
    EXPECT_FALSE(r.certificate.trusted);
    EXPECT_NE(r.certificate.subject.find("CN="), std::string::npos) << r.certificate.subject;
    EXPECT_FALSE(r.certificate.notBefore.empty());
    EXPECT_NE(r.certificate.notAfter.find("UTC"), std::string::npos);

    // The certificate alone (the properties dialog's fetch) shows the same.
    ProbeTarget fetch = t;
    fetch.login = false;
    fetch.password.clear();
    EXPECT_EQ(ProbeAccount(fetch).certificate.sha256, fingerprint);

    t.pinnedSha256 = r.certificate.sha256;
    r = ProbeAccount(t);
    EXPECT_EQ(r.outcome, Outcome::Passed) << r.reason;
    EXPECT_EQ(r.count, 2u);
    EXPECT_TRUE(r.tls.rfind("TLSv1.", 0) == 0) << r.tls;
}

// IMAP: login and EXAMINE of the folder, with the same words, the same
// certificate offer and the same pin as POP3.
TEST_F(Probe, ImapOutcomesInPlainWords)
{
    servers->pki.TrustCa(true);
    const int tls = servers->pop.ImapTlsPort(), plain = servers->pop.ImapPort();
    ASSERT_NE(tls, 0);
    auto imap = [&](const std::string& security, int port, const std::string& password = "alice-pw") {
        ProbeTarget t = Target(security, port, password);
        t.imap = true;
        return t;
    };
    ProbeTarget noFolder = imap("tls", tls);
    noFolder.folder = "Nowhere";
    ProbeTarget inbox = imap("tls", tls);
    inbox.folder = "inbox";
    ProbeTarget pop3 = imap("tls", servers->pop.TlsPort());
    struct Case {
        const char* name;
        ProbeTarget target;
        Outcome outcome;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"TLS, right password", imap("tls", tls), Outcome::Passed, "2 封郵件"},
        {"STARTTLS, right password", imap("starttls", plain), Outcome::Passed, "連線已加密"},
        {"plain on loopback", imap("", plain), Outcome::Passed, "沒有加密"},
        {"INBOX in any case", inbox, Outcome::Passed, "2 封郵件"},
        {"no such folder", noFolder, Outcome::Failed, "伺服器拒絕了要求"},
        {"TLS spoken to the plain port", imap("tls", plain), Outcome::TlsFailed, "無法建立安全連線"},
        {"typo in the setting", imap("ssl", tls), Outcome::BadSecurity, "\"ssl\""},
        {"a POP3 server", pop3, Outcome::Failed, "無法理解"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeResult r = ProbeAccount(c.target);
        EXPECT_EQ(r.outcome, c.outcome) << r.reason;
        EXPECT_NE(r.reason.find(c.says), std::string::npos) << r.reason;
    }

    // Untrusted: offered over implicit TLS and over STARTTLS, fetched alone
    // as the properties dialog does, then pinned.
    servers->pki.TrustCa(false);
    const std::string fingerprint = Fingerprint(servers->pki.Local(), true);
    for (ProbeTarget t : {imap("tls", tls), imap("starttls", plain)}) {
        SCOPED_TRACE(t.security);
        ProbeResult r = ProbeAccount(t);
        EXPECT_EQ(r.outcome, Outcome::Untrusted) << r.reason;
        EXPECT_EQ(r.certificate.sha256, fingerprint);
        ProbeTarget fetch = t;
        fetch.login = false;
        fetch.password.clear();
        r = ProbeAccount(fetch);
        EXPECT_EQ(r.certificate.sha256, fingerprint);
        t.pinnedSha256 = fingerprint;
        r = ProbeAccount(t);
        EXPECT_EQ(r.outcome, Outcome::Passed) << r.reason;
        EXPECT_EQ(r.count, 2u);
        EXPECT_TRUE(r.tls.rfind("TLSv1.", 0) == 0) << r.tls;
    }

    // Last: Dovecot makes the next logins from this address wait after it.
    ProbeTarget wrongPassword = imap("tls", tls, "wrong");
    wrongPassword.pinnedSha256 = fingerprint;
    const ProbeResult wrong = ProbeAccount(wrongPassword);
    EXPECT_EQ(wrong.outcome, Outcome::WrongLogin) << wrong.reason;
    EXPECT_NE(wrong.reason.find("拒絕了帳號或密碼"), std::string::npos) << wrong.reason;
}

// A refused STLS or a failed handshake: the name and password stay home.
TEST_F(Probe, NothingInClearWhenTlsFails)
{
    // The probe owns the socket and destroys it before it returns: what the
    // client sent is copied out as it goes.
    struct KeptSocket : FakeSocket {
        std::string& keep;
        explicit KeptSocket(std::string& k) : keep(k) {}
        ~KeptSocket() override { keep = sent; }
    };
    for (const char* security : {"tls", "starttls"}) {
        std::string sent = "(socket not destroyed)";
        auto fake = std::make_unique<KeptSocket>(sent);
        FakeSocket* s = fake.get();
        s->tlsResult = false;
        s->tlsWhy = "certificate not trusted";
        s->peerCertificate.sha256 = "AA:BB";
        s->peerCertificate.problem = "certificate not trusted (self-signed certificate)";
        s->Serve("+OK ready\r\n").Serve("+OK go ahead\r\n");
        ProbeTarget t = Target(security, 995);
        t.waitMs = 200;
        const ProbeResult r = ProbeAccount(t, std::move(fake));
        EXPECT_EQ(r.outcome, Outcome::Untrusted) << security << ": " << r.reason;
        EXPECT_EQ(r.certificate.sha256, "AA:BB");
        EXPECT_EQ(sent.find("USER"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("alice-pw"), std::string::npos);
        EXPECT_NE(sent, "(socket not destroyed)");
    }
}

// The test words a refusal as the check does: a mailbox another program
// holds is not a wrong password.
TEST_F(Probe, LockedMailboxIsNotCalledAWrongPassword)
{
    auto fake = std::make_unique<FakeSocket>();
    mirla::test::pop3::Greet(*fake).Serve("+OK\r\n").Serve("-ERR [IN-USE] Unable to lock maildrop\r\n");
    ProbeTarget t = Target("", 110);
    t.waitMs = 200;
    const ProbeResult r = ProbeAccount(t, std::move(fake));
    EXPECT_EQ(r.outcome, Outcome::Failed) << r.reason;
    EXPECT_EQ(r.reason.rfind("信箱正被另一個程式使用 (已鎖定)", 0), 0u) << r.reason;
    EXPECT_NE(r.reason.find("-ERR [IN-USE] Unable to lock maildrop"), std::string::npos) << r.reason;
}

// A server that accepts and then says nothing: the runner keeps the caller
// free, a cancel drops the probe, and a bounded wait ends an uncancelled one
// as "timed out".
TEST_F(Probe, RunnerWorksInTheBackgroundAndCancels)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int silent = ntohs(a.sin_port);

    using Clock = std::chrono::steady_clock;
    {
        ProbeRunner runner;
        ProbeTarget t = Target("", silent);
        t.waitMs = 400;
        const auto start = Clock::now();
        runner.Start(t);
        EXPECT_TRUE(runner.Running());
        EXPECT_FALSE(runner.Take());
        std::optional<ProbeResult> r;
        WaitUntil([&] { return bool(r = runner.Take()); }, 5000, 20);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, Outcome::TimedOut) << r->reason;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    }
    // The first probe's connection, closed since, still waits in the queue.
    ::close(::accept(fd, nullptr, nullptr));
    {
        ProbeRunner runner;
        ProbeTarget t = Target("", silent);
        t.waitMs = 10000;
        runner.Start(t);
        // Cancelled once it is connected and waiting for the greeting.
        pollfd pending{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&pending, 1, 5000), 1);
        const int held = ::accept(fd, nullptr, nullptr);
        runner.Cancel();
        EXPECT_FALSE(runner.Running());
        EXPECT_FALSE(runner.Take());
        // Started again right away: only the new probe's result arrives.
        runner.Start(Target("tls", servers->pop.TlsPort()));
        std::optional<ProbeResult> r;
        WaitUntil([&] { return bool(r = runner.Take()); }, 10000, 20);
        ASSERT_TRUE(r);
        EXPECT_NE(r->outcome, Outcome::Cancelled);
        EXPECT_NE(r->outcome, Outcome::TimedOut);
        ::close(held);
    }
    ::close(fd);
}

// Closing the dialog (the runner goes) or cancelling while the probe waits
// for a silent server: the connect, the TLS handshake, the greeting and the
// login each end at once, not after one wait of 20 s. The server sees the
// connection go; the runner's end waits for nothing.
TEST_F(Probe, CancelEndsEveryWaitAtOnce)
{
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* stage;
        const char* security;
        const char* greeting;    // sent once the connection is taken; null: nothing
        const char* waitFor;     // what the server reads before it falls silent
        bool imap = false;
    };
    const Case cases[] = {
        {"connect", "", nullptr, nullptr},
        {"TLS handshake", "tls", nullptr, ""},
        {"greeting", "", nullptr, nullptr},
        {"login", "", "+OK ready\r\n", "USER alice\r\n"},
        {"IMAP greeting", "", nullptr, nullptr, true},
        {"IMAP login", "", "* OK [CAPABILITY IMAP4rev1] ready\r\n", " LOGIN ", true},
    };
    for (const bool destroy : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.stage) + (destroy ? ", runner destroyed" : ", cancelled"));
            int port = 0;
            const int listener = mirla::test::ListenOnLoopback(&port);
            const bool connectWait = std::string(c.stage) == "connect";
            std::vector<int> fillers;
            if (connectWait) {
                // A full backlog: the kernel drops the probe's SYN and its
                // connect waits.
                ::listen(listener, 0);
                for (int i = 0; i < 3; ++i) {
                    const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                    sockaddr_in a{};
                    a.sin_family = AF_INET;
                    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    a.sin_port = htons(std::uint16_t(port));
                    ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
                    fillers.push_back(f);
                }
                pollfd last{fillers.back(), POLLOUT, 0};
                if (::poll(&last, 1, 300) != 0) {
                    for (int f : fillers)
                        ::close(f);
                    ::close(listener);
                    std::printf("[ NOTE     ] the backlog did not hold connects back here; connect stage not tried\n");
                    continue;
                }
            }
            auto runner = std::make_unique<ProbeRunner>();
            ProbeTarget t = Target(c.security, port);
            t.imap = c.imap;
            t.waitMs = 20000;
            runner->Start(t);
            int held = -1;
            if (connectWait) {
                // Nothing on the wire to wait for: the probe's SYN goes
                // unanswered from its first moment.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            } else {
                pollfd pending{listener, POLLIN, 0};
                ASSERT_EQ(::poll(&pending, 1, 5000), 1);
                held = ::accept(listener, nullptr, nullptr);
                if (c.greeting)
                    ::send(held, c.greeting, std::strlen(c.greeting), MSG_NOSIGNAL);
                if (c.waitFor) {
                    std::string got;
                    char buf[4096];
                    ASSERT_TRUE(WaitUntil([&] {
                        const ssize_t n = ::recv(held, buf, sizeof buf, MSG_DONTWAIT);
                        if (n > 0)
                            got.append(buf, std::size_t(n));
                        return !got.empty() && got.find(c.waitFor) != std::string::npos;
                    }, 5000, 5)) << got;
                }
            }
            EXPECT_TRUE(runner->Running());
            const auto start = Clock::now();
            if (destroy)
                runner.reset();
            else
                runner->Cancel();
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
            if (held >= 0) {
                // The probe's socket is closed: the server reads its end.
                bool ended = false;
                WaitUntil([&] {
                    char buf[4096];
                    const ssize_t n = ::recv(held, buf, sizeof buf, MSG_DONTWAIT);
                    ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                    return ended;
                }, 3000, 5);
                EXPECT_TRUE(ended);
                ::close(held);
            }
            if (!destroy) {
                EXPECT_FALSE(runner->Running());
                EXPECT_FALSE(runner->Take());
                // The runner's thread is free again at once.
                runner->Start(Target("", servers->pop.Port()));
                std::optional<ProbeResult> r;
                WaitUntil([&] { return bool(r = runner->Take()); }, 5000, 5);
                ASSERT_TRUE(r);
                EXPECT_EQ(r->outcome, Outcome::Passed) << r->reason;
            }
            for (int f : fillers)
                ::close(f);
            ::close(listener);
        }
    }
}

}  // namespace
