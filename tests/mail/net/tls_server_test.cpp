// TLS end to end against real servers with certificates made for the run:
// Dovecot requiring TLS (implicit on one port, STLS on the other) and an
// aiosmtpd submission server (STARTTLS or implicit TLS, AUTH), both on the
// same maildirs. The check and send go through mirla-cli, from settings
// files, as a user runs them; one message also goes through the clients
// directly and comes back byte for byte.
#include "config/ConfigFiles.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "mail/OrnMsg.h"
#include "mail/OrnPOP3.h"
#include "mail/OrnSMTP.h"
#include "TestAccounts.h"
#include "TestPki.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using mirla::test::DovecotServer;
using mirla::test::Fingerprint;
using mirla::test::SubmissionServer;
using mirla::test::TempDir;
using mirla::test::TestPki;

namespace {

// Every password is the user name plus "-pw"; WriteAccount builds each password that way, and the
// send test relies on alice's being "alice-pw".
const std::vector<mirla::test::MailUser> kUsers = {{"alice", "alice-pw"}, {"bob", "bob-pw"}, {"carol", "carol-pw"}};

// Built once for the whole run. Members are constructed in declaration order, so pki exists before
// tls takes its local certificate and key files. The submission servers are made later by the
// environment, which is why they are held as pointers.
struct Servers {
    TestPki pki;
    DovecotServer tls{kUsers, {pki.LocalFile(), pki.KeyFile()}};
    DovecotServer plain{kUsers};  // offers no STLS
    // These stay null when SubmissionServer::Unavailable() gives a reason; the send tests check
    // that same reason and skip before touching them.
    std::unique_ptr<SubmissionServer> startTls, implicitTls, noAuth;
};
// Set by ServersEnvironment::SetUp and cleared in its TearDown; the tests reach every server
// through it.
Servers* servers = nullptr;

class ServersEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The Dovecot servers and the PKI come up even when no submission server can run, so the
        // POP3 tests still have something to talk to.
        servers = new Servers;
        if (!SubmissionServer::Unavailable().empty())
            return;
        using Mode = SubmissionServer::Mode;
        // All three submission servers present the same local certificate and deliver into the
        // maildirs of servers->tls, where the send tests look for bob's mail.
        const mirla::test::ServerCertificate cert{servers->pki.LocalFile(), servers->pki.KeyFile()};
        servers->startTls = std::make_unique<SubmissionServer>(servers->tls, Mode::StartTls, cert);
        servers->implicitTls = std::make_unique<SubmissionServer>(servers->tls, Mode::Tls, cert);
        // The trailing false makes the server the send test uses for its "offers no AUTH" case.
        servers->noAuth = std::make_unique<SubmissionServer>(servers->tls, Mode::StartTls, cert, false);
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so the submission servers go before the Dovecot
        // server they deliver into.
        delete servers;
        servers = nullptr;
    }
};
// Registering during static initialization puts the environment in place before any test runs;
// gtest owns the object from here on.
const auto* const env = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

struct CliRun {
    // Stays -1 only if RunProgram never reports an exit code.
    int code = -1;
    std::string out, err;
};

class TlsEndToEnd : public ::testing::Test {
protected:
    // Drops the trust a case set, so a trusted CA cannot carry over into the next test.
    void TearDown() override { TestPki::ForgetTrust(); }

    const TestPki& Pki() const { return servers->pki; }

    // Saves a one-account list named "mail" into this test's config directory, replacing whatever
    // an earlier call or case wrote. The host and port pick the server and its TLS mode, and pin
    // is stored as the account's certificate fingerprint.
    void WriteAccount(const std::string& user, const std::string& host, int port, const std::string& security,
                      const std::string& pin)
    {
        TAccountList list;
        auto a = mirla::test::LoopbackAccount("mail", user, user + "-pw", port);
        a->host_name = host;
        a->security = security;
        a->cert_sha256 = pin;
        a->auth_addr = user + "@mirla.test";
        list.Append("mail", std::move(a));
        std::string error;
        // ASSERT_TRUE in a void helper returns only from the helper; the calling test goes on and
        // fails later on what the CLI reports.
        ASSERT_TRUE(SaveAccounts(dir.Path(), list, 0, &error)) << error;
    }

    CliRun Cli(const std::string& command, const std::vector<std::string>& rest = {})
    {
        // Every run reads its settings and accounts from dir, never from a user's own
        // configuration.
        std::vector<std::string> args = {MIRLA_CLI, command, "--config-dir", dir.Path()};
        args.insert(args.end(), rest.begin(), rest.end());
        CliRun r;
        r.code = mirla::test::RunProgram(args, &r.out, &r.err);
        return r;
    }

    // A fresh directory for each test, so the files one test writes are never seen by another.
    TempDir dir{"mirla-tls-e2e"};
};

// Every road a POP3 check over TLS can take: trusted, pinned, untrusted,
// issued to another name; each failure says why and shows the fingerprint.
TEST_F(TlsEndToEnd, CheckOverTls)
{
    // The same fingerprint in two spellings, with colons and without. Failures are expected to
    // print the colon form, and the form without colons serves as the lower-case pin.
    const std::string colons = Fingerprint(Pki().Local(), true);
    const std::string plainHex = Fingerprint(Pki().Local(), false);
    struct Case {
        const char* name;
        const char* security;
        bool implicitPort;
        const char* host;
        bool trustCa;
        std::string pin;
        const char* reason;  // empty: the check succeeds
    };
    for (const Case& c : std::vector<Case>{
             {"implicit TLS, trusted CA", "tls", true, "127.0.0.1", true, "", ""},
             {"STLS, trusted CA", "starttls", false, "localhost", true, "", ""},
             {"no CA", "tls", true, "127.0.0.1", false, "", "certificate not trusted"},
             {"STLS, no CA", "starttls", false, "127.0.0.1", false, "", "certificate not trusted"},
             {"another name", "tls", true, "127.0.0.3", true, "", "certificate is for another host name"},
             {"pinned, no CA", "tls", true, "127.0.0.1", false, colons, ""},
             {"pinned in lower case, STLS, another name", "starttls", false, "127.0.0.3", false, plainHex, ""},
             {"pin of another certificate", "tls", true, "127.0.0.1", false, Fingerprint(Pki().Other(), true),
              "certificate not trusted"}}) {
        SCOPED_TRACE(c.name);
        // Emptying then delivering exactly one message makes every successful case report "mail 1
        // " at the start of its output.
        servers->tls.Clear("alice");
        servers->tls.Deliver("alice", "Subject: one\r\n\r\nbody\r\n");
        Pki().TrustCa(c.trustCa);
        // The implicit-TLS cases use Dovecot's TLS port; the STLS cases use its plain port and
        // upgrade there.
        const int port = c.implicitPort ? servers->tls.TlsPort() : servers->tls.Port();
        WriteAccount("alice", c.host, port, c.security, c.pin);
        CliRun r = Cli("check");
        if (*c.reason == '\0') {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(r.out.rfind("mail 1 ", 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.code, 1) << r.out;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            // Even the pin-of-another-certificate case must show the colon fingerprint of the
            // certificate actually served, not the one pinned.
            EXPECT_NE(r.err.find(colons), std::string::npos) << r.err;
        }
    }
}

// A server without STLS ends a check that asked for it before any login
// goes out: the server never hears of the user.
TEST_F(TlsEndToEnd, StartTlsAgainstAServerWithoutStlsSendsNoPassword)
{
    // carol's account asks for STARTTLS from the server that offers no STLS.
    WriteAccount("carol", "127.0.0.1", servers->plain.Port(), "starttls", "");
    CliRun r = Cli("check");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("STLS refused"), std::string::npos) << r.err;

    // Drives the POP3 client directly to see the exact bytes sent, which the CLI run cannot show.
    TOrnPOP pop;
    pop.Host = "127.0.0.1";
    pop.Port = std::to_string(servers->plain.Port());
    pop.Security = TOrnPOP::TSecurity::StartTls;
    pop.UserId = "carol";
    pop.UserPasswd = "carol-pw";
    std::string sent;
    pop.OnSendTextToSocket = [&](MailConnection&, const std::string& s) { sent += s; };
    pop.Connect();
    // Connect fails once STLS is refused. Login then throws MailUsageError instead of sending USER
    // or PASS in the clear.
    EXPECT_TRUE(pop.Failed);
    EXPECT_THROW(pop.Login(), MailUsageError);
    EXPECT_EQ(sent, "STLS\r\n");
    // Dovecot's log never names carol, so no login line reached it.
    EXPECT_EQ(servers->plain.Log().find("carol"), std::string::npos) << servers->plain.Log();
}

// mirla-cli send with the SMTP keys of Mirla.ini: what arrives, what is
// refused, and that a refused send delivers nothing.
TEST_F(TlsEndToEnd, SendOverTlsWithAuth)
{
    if (std::string why = SubmissionServer::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* name;
        SubmissionServer* server;
        const char* security;
        bool trustCa;
        std::string smtpPassword;  // empty: the account's own
        const char* reason;        // empty: delivered
    };
    // "app password of its own" gives the account a different POP3 password, so a delivery proves
    // SMTP used smtp_password. "not-it" must never appear in the error output. Asking for STARTTLS
    // on the implicit-TLS port fails as a plain "SMTP error".
    for (const Case& c : std::vector<Case>{
             {"STARTTLS + AUTH PLAIN", servers->startTls.get(), "starttls", true, "", ""},
             {"implicit TLS + AUTH", servers->implicitTls.get(), "tls", true, "", ""},
             {"app password of its own", servers->implicitTls.get(), "tls", true, "alice-pw", ""},
             {"wrong password", servers->startTls.get(), "starttls", true, "not-it", "AUTH refused"},
             {"no AUTH offered", servers->noAuth.get(), "starttls", true, "", "offers no AUTH"},
             {"untrusted server", servers->startTls.get(), "starttls", false, "", "certificate not trusted"},
             {"STARTTLS asked of an implicit-TLS port", servers->implicitTls.get(), "starttls", true, "", "SMTP error"}}) {
        SCOPED_TRACE(c.name);
        // bob starts each case empty, so a delivered count of 1 and a refused case's empty maildir
        // both refer to this case alone.
        servers->tls.Clear("bob");
        Pki().TrustCa(c.trustCa);
        Settings s;
        s.smtphost = "localhost";
        s.smtpport = c.server->Port();
        s.smtp_security = c.security;
        s.smtp_auth = true;
        s.timeout = 5000;
        // Mirla.ini gets the SMTP keys; the account file, written next, supplies the sender and
        // its passwords.
        ASSERT_TRUE(SaveConfig(dir.Path(), s));
        TAccountList list;
        auto a = mirla::test::LoopbackAccount("mail", "alice", "alice-pw", servers->tls.Port());
        a->auth_addr = "alice@mirla.test";
        // With a POP3 password that is not alice's, a delivery proves the SMTP login used
        // smtp_password.
        if (!c.smtpPassword.empty()) {
            a->password = "the POP3 password is another";
            a->smtp_password = c.smtpPassword;
        }
        list.Append("mail", std::move(a));
        ASSERT_TRUE(SaveAccounts(dir.Path(), list, 0));
        const std::string body = dir.Path() + "/body.txt";
        mirla::test::WriteFile(body, "Hello over TLS\n");
        // The subject is the case name, so the trace and the server log can be matched to the
        // case.
        CliRun r = Cli("send", {"--to", c.server->Address("bob"), "--subject", c.name, "--body-file", body});
        if (*c.reason == '\0') {
            EXPECT_EQ(r.code, 0) << r.err << c.server->Log();
            // Waits until bob's maildir holds one message before reading it.
            ASSERT_TRUE(mirla::test::WaitForMaildir(servers->tls, "bob", 1)) << c.server->Log();
            // "Hello over TLS", as the composer's base64 writes it.
            EXPECT_NE(servers->tls.Messages("bob")[0].find("\nSGVsbG8gb3ZlciBUTFMNCg==\n"), std::string::npos)
                << servers->tls.Messages("bob")[0];
        } else {
            EXPECT_EQ(r.code, 1);
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err << c.server->Log();
            // Even the wrong password must not be echoed back in the error text.
            EXPECT_EQ(r.err.find("not-it"), std::string::npos) << r.err;
            EXPECT_TRUE(servers->tls.Messages("bob").empty());
        }
    }
}

// What the client sends over STARTTLS comes back over POP3S line for line,
// dots, blank lines and 8-bit bytes included.
TEST_F(TlsEndToEnd, SentMessageComesBackByteForByte)
{
    if (std::string why = SubmissionServer::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    Pki().TrustCa(true);
    servers->tls.Clear("bob");
    TOrnSMTP smtp;
    smtp.Host = "localhost";
    smtp.Port = std::to_string(servers->startTls->Port());
    smtp.Security = TOrnSMTP::TSecurity::StartTls;
    smtp.UseAuth = true;
    smtp.AuthUser = "alice";
    smtp.AuthPassword = "alice-pw";
    std::string error;
    smtp.OnError = [&](MailConnection&, int code, const std::string& text) { error = std::to_string(code) + text; };
    TOrnMsg msg;
    msg.From = "alice@mirla.test";
    msg.SendTo = servers->startTls->Address("bob");
    msg.Subject = "bytes";
    // With 8-bit text encoding, the lines reach the wire as written, high bytes included, with no
    // base64 or quoted-printable layer.
    msg.TextEncoding = te8Bit;
    // Leading dots, a lone ".", an empty line, bytes above 127 and a 900-character line all test
    // what the SMTP data phase and POP3 retrieval must carry through unchanged.
    msg.Text = {"first", ".starts with a dot", "..two dots", "", "caf\xe9 \xa4\xa4", std::string(900, 'x'), "."};
    smtp.Connect();
    ASSERT_FALSE(smtp.Failed) << error << servers->startTls->Log();
    ASSERT_TRUE(smtp.Send(msg));
    smtp.Quit();
    // OnError fills error with the code and text; empty means neither the send nor the QUIT
    // reported one.
    ASSERT_EQ(error, "");
    ASSERT_TRUE(mirla::test::WaitForMaildir(servers->tls, "bob", 1));

    TOrnPOP pop;
    pop.Host = "127.0.0.1";
    pop.Port = std::to_string(servers->tls.TlsPort());
    pop.Security = TOrnPOP::TSecurity::Tls;
    pop.UserId = "bob";
    pop.UserPasswd = "bob-pw";
    pop.Connect();
    ASSERT_TRUE(pop.Login());
    pop.Stat();
    TOrnMsg got;
    // Keeps the received lines after parsing so they can be compared with the sent ones.
    got.ClearRawMailAfterParse = false;
    ASSERT_TRUE(pop.Retrieve(1, got));
    pop.Quit();
    // The lines as written, without the transparency dots the wire added,
    // then the empty line the end of data adds.
    std::vector<std::string> expected;
    // msg.RawMail holds the lines as Send put them on the wire, leading dots already doubled. For
    // example, "...two dots" becomes "..two dots" again, and ".." for the lone dot becomes ".".
    for (const std::string& line : msg.RawMail)
        expected.push_back(line.rfind('.', 0) == 0 ? line.substr(1) : line);
    expected.push_back("");
    EXPECT_EQ(got.RawMail, expected);
}

}  // namespace
