// Why a session failed, told from what the clients saw: scripted servers
// behind the real POP3 and SMTP clients, and the few facts a script cannot
// make (a name the resolver does not know). The POP3 sessions are opened as
// every caller opens them, to a count or a reason (OpenAndCount).
#include "FakeSocket.h"
#include "Pop3Conversation.h"
#include "mail/OrnIMAP.h"
#include "mail/OrnMsg.h"
#include "mail/OrnPOP3.h"
#include "mail/OrnSMTP.h"
#include "watcher/core/FailureReason.h"
#include "watcher/core/FailureTexts.h"
#include "watcher/core/ImapCheck.h"
#include "watcher/core/MailboxCount.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "TestAccounts.h"

namespace {

using Kind = FailureKind;

// Builds the certificate facts an untrusted, self-signed peer would leave: a fixed fingerprint,
// not trusted, with UnknownIssuer as its problem kind. The TLS script cases hand it to the fake
// socket, and FactsNoScriptMakes uses it directly.
Socket::PeerCertificate SelfSigned()
{
    Socket::PeerCertificate c;
    c.sha256 = "AB:CD:EF";
    c.trusted = false;
    c.problem = "self-signed certificate";
    c.kind = Socket::PeerCertificate::Problem::UnknownIssuer;
    return c;
}

// One scripted POP3 failure: a name for messages, a script that fills the fake socket's replies or
// open error and may set client options, and the expected kind.
struct Pop3Case {
    const char* name;
    std::function<void(FakeSocket&, TOrnPOP&)> script;
    Kind kind;
};

// Sets the host, credentials and a TimeOut of 50 on the scripted client's POP3 object; the count
// test expects exactly USER demo and PASS pw to be sent.
struct Pop3Client : mirla::test::pop3::ScriptedClient {
    Pop3Client()
    {
        pop->Host = "127.0.0.1";
        pop->TimeOut = 50;
        pop->UserId = "demo";
        pop->UserPasswd = "pw";
    }
};

// Runs the script first, then opens the session through OpenAndCount as callers do. Every case
// here must fail, so each checks that there is no count, that zero is shown and that Failed is
// set, then returns the reason.
FailureReason RunPop3(const Pop3Case& c)
{
    Pop3Client client;
    TOrnPOP& pop = *client.pop;
    c.script(*client.fake, pop);
    const MailboxCount counted = OpenAndCount(pop);
    EXPECT_EQ(counted.messages, std::nullopt) << c.name;
    EXPECT_EQ(counted.Shown(), 0) << c.name;
    EXPECT_TRUE(pop.Failed) << c.name;
    return counted.failure;
}

using mirla::test::pop3::Greet;
using mirla::test::pop3::LogIn;

}  // namespace

TEST(FailureReason, Pop3SessionsAreToldByWhatHappened)
{
    // Refusals are told apart by their reply text; open failures by errno (ECONNREFUSED is
    // Refused, ETIMEDOUT is TimedOut, EHOSTUNREACH is Unreachable). Silence after PASS is
    // TimedOut, and a close or reset is ServerClosed. A non-POP3 greeting is ProtocolError, and
    // TLS failures are told by what the handshake left.
    const Pop3Case cases[] = {
        {"password refused", [](FakeSocket& s, TOrnPOP&) {
             Greet(s);
             // A refusal after one accepted +OK is WrongLogin, the same as the immediate refusal
             // in the next case.
             s.Serve("+OK\r\n").Serve("-ERR [AUTH] Authentication failed.\r\n");
         }, Kind::WrongLogin},
        {"user refused", [](FakeSocket& s, TOrnPOP&) { Greet(s); s.Serve("-ERR no such user\r\n"); }, Kind::WrongLogin},
        {"locked at login (RFC 2449)", [](FakeSocket& s, TOrnPOP&) {
             Greet(s);
             // The [IN-USE] code turns a refusal at the same point into MailboxLocked instead of
             // WrongLogin.
             s.Serve("+OK\r\n").Serve("-ERR [IN-USE] Mailbox in use by another session\r\n");
         }, Kind::MailboxLocked},
        {"locked at STAT", [](FakeSocket& s, TOrnPOP&) { LogIn(s).Serve("-ERR Unable to LOCK maildrop\r\n"); },
         Kind::MailboxLocked},
        {"STAT refused otherwise", [](FakeSocket& s, TOrnPOP&) {
             // A STAT refusal without lock wording is ServerRefused, while the lock wording in the
             // case before it gives MailboxLocked.
             LogIn(s).Serve("-ERR internal error\r\n");
         }, Kind::ServerRefused},
        {"nobody listens", [](FakeSocket& s, TOrnPOP&) { s.failOpen = ECONNREFUSED; }, Kind::Refused},
        {"connect times out", [](FakeSocket& s, TOrnPOP&) { s.failOpen = ETIMEDOUT; }, Kind::TimedOut},
        {"no route", [](FakeSocket& s, TOrnPOP&) { s.failOpen = EHOSTUNREACH; }, Kind::Unreachable},
        {"silent after PASS", [](FakeSocket& s, TOrnPOP&) { Greet(s); s.Serve("+OK\r\n").ServeSilence(); },
         Kind::TimedOut},
        {"closed after PASS", [](FakeSocket& s, TOrnPOP&) { Greet(s); s.Serve("+OK\r\n").ServeClose(); },
         Kind::ServerClosed},
        {"reset by the peer", [](FakeSocket& s, TOrnPOP&) { Greet(s); s.ServeError(ECONNRESET); },
         Kind::ServerClosed},
        {"not POP3", [](FakeSocket& s, TOrnPOP&) { s.Serve("220 smtp.example ESMTP\r\n"); }, Kind::ProtocolError},
        {"self-signed certificate", [](FakeSocket& s, TOrnPOP& p) {
             // Implicit TLS with a failed handshake and a self-signed certificate is Untrusted
             // when no pin is set.
             p.Security = MailConnection::TSecurity::Tls;
             s.tlsResult = false;
             s.peerCertificate = SelfSigned();
         }, Kind::Untrusted},
        {"certificate other than the pinned one", [](FakeSocket& s, TOrnPOP& p) {
             p.Security = MailConnection::TSecurity::Tls;
             // With a pin that differs from the presented fingerprint, the same handshake failure
             // is CertificateChanged instead.
             p.PinnedSha256 = "12:34:56";
             s.tlsResult = false;
             s.peerCertificate = SelfSigned();
         }, Kind::CertificateChanged},
        {"handshake fails before any certificate", [](FakeSocket& s, TOrnPOP& p) {
             p.Security = MailConnection::TSecurity::Tls;
             s.tlsResult = false;
             // No certificate came, only a handshake error text, so the kind is TlsFailed.
             s.tlsWhy = "wrong version number";
         }, Kind::TlsFailed},
        {"STLS refused", [](FakeSocket& s, TOrnPOP& p) {
             // Under StartTls, a refused STLS ends the session before any handshake, and that is
             // TlsFailed as well.
             p.Security = MailConnection::TSecurity::StartTls;
             Greet(s);
             s.Serve("-ERR STLS not available\r\n");
         }, Kind::TlsFailed},
    };
    for (const Pop3Case& c : cases)
        EXPECT_EQ(RunPop3(c).kind, c.kind) << c.name;
}

// A count is STAT's whole answer, LAST's included: a LAST that is no
// number ends the session, and a count left from STAT must not pass for
// one. The session stays open after a count for the caller's next step.
TEST(MailboxCount, CountIsWhatTheWholeStatToldAndShowsWithinAnInt)
{
    struct Case {
        const char* name;
        std::string stat, last;
        std::optional<std::uint32_t> messages;
        int shown;
    };
    // Example: "+OK 4294967295 0" fits the uint32 count, but Shown clamps it to INT_MAX. A LAST of
    // -1 voids a good STAT count and drops the session with ProtocolError. An -ERR to LAST is
    // accepted and keeps STAT's count.
    const Case cases[] = {
        {"count", "+OK 3 300", "-ERR unknown", 3u, 3},
        {"none", "+OK 0 0", "+OK 0", 0u, 0},
        {"beyond an int", "+OK 4294967295 0", "+OK 0", 4294967295u, std::numeric_limits<int>::max()},
        {"LAST no number", "+OK 5 500", "+OK -1", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pop3Client client;
        // LogIn serves the replies to USER and PASS; the replies to STAT and LAST follow.
        mirla::test::pop3::LogIn(*client.fake).Serve(c.stat + "\r\n").Serve(c.last + "\r\n");
        const MailboxCount counted = OpenAndCount(*client.pop);
        EXPECT_EQ(counted.messages, c.messages);
        EXPECT_EQ(counted.Shown(), c.shown);
        // The session stays connected exactly when a count was made.
        EXPECT_EQ(client.pop->Connected, c.messages.has_value());
        EXPECT_EQ(counted.failure.kind, c.messages ? Kind::None : Kind::ProtocolError);
        // LAST is sent after STAT in every case, including the one whose LAST answer voids the
        // count.
        EXPECT_EQ(client.fake->sent, "USER demo\r\nPASS pw\r\nSTAT\r\nLAST\r\n");
    }
}

TEST(FailureReason, WordsComeFromTheOneTableWithTheServersReplyBeside)
{
    const FailureReason r = RunPop3({"password refused", [](FakeSocket& s, TOrnPOP&) {
                                         Greet(s);
                                         s.Serve("+OK\r\n").Serve("-ERR [AUTH] Authentication failed.\r\n");
                                     }, Kind::WrongLogin});
    EXPECT_EQ(r.Words(), "伺服器拒絕了帳號或密碼");
    // Words is the kind's fixed text; WithDetail appends the server's last reply in parentheses.
    EXPECT_EQ(r.WithDetail(), "伺服器拒絕了帳號或密碼 (-ERR [AUTH] Authentication failed.)");
}

TEST(FailureReason, FactsNoScriptMakes)
{
    struct Case {
        const char* name;
        FailureFacts facts;
        Kind kind;
    };
    // Facts handed straight to ClassifyFailure, for outcomes the fake socket cannot produce.
    FailureFacts unknownName;
    // EHOSTUNREACH flagged as a name that could not be resolved is NotFound, not Unreachable.
    unknownName.open = {EHOSTUNREACH, true, "Cannot resolve pop.nowhere.invalid"};
    FailureFacts pinnedButBroken;  // the pinned certificate came, the handshake failed anyway
    // A certificate arrived and a pin is set, yet the handshake failed, and that is TlsFailed
    // rather than CertificateChanged.
    pinnedButBroken.note.tls = true;
    pinnedButBroken.pinnedSha256 = "ab cd ef";
    pinnedButBroken.certificate = SelfSigned();
    const Case cases[] = {
        {"name unknown", unknownName, Kind::NotFound},
        {"pinned certificate, handshake failed", pinnedButBroken, Kind::TlsFailed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyFailure(c.facts), c.kind) << c.name;
}

namespace {

struct SmtpCase {
    const char* name;
    std::function<void(FakeSocket&, TOrnSMTP&)> script;
    Kind kind;
};

// Builds an SMTP client over a fake socket and sends a fixed message. Send runs only when Connect
// has not already failed. A SocketError from Send is caught so that the reason is read from the
// client afterwards.
FailureReason RunSmtp(const SmtpCase& c)
{
    // s stays valid after the unique_ptr moves into smtp, because the socket object itself does
    // not move.
    auto owned = std::make_unique<FakeSocket>();
    FakeSocket& s = *owned;
    TOrnSMTP smtp(std::move(owned));
    smtp.Host = "127.0.0.1";
    smtp.TimeOut = 50;
    TOrnMsg msg;
    msg.From = "ann@example.org";
    msg.SendTo = "bob@example.org";
    msg.RawMail = {"Subject: t", "", "body"};
    c.script(s, smtp);
    smtp.Connect();
    try {
        if (!smtp.Failed)
            smtp.Send(msg);
    } catch (const SocketError&) {
        // After the error event, as the composer sees it.
    }
    EXPECT_TRUE(smtp.Failed) << c.name;
    return ReasonOf(smtp);
}

// Serves a greeting and the first line of a multi-line EHLO reply; extensions must end with the
// final 250 line, e.g. "250 AUTH PLAIN LOGIN\r\n".
void Ehlo(FakeSocket& s, const char* extensions)
{
    s.Serve("220 mail.example ESMTP\r\n").Serve(std::string("250-mail.example\r\n") + extensions);
}

}  // namespace

TEST(FailureReason, SmtpSessionsAreToldByWhatHappened)
{
    const SmtpCase cases[] = {
        {"AUTH refused (535)", [](FakeSocket& s, TOrnSMTP& m) {
             // UseAuth makes the client authenticate, so the 535 answers its AUTH command.
             m.UseAuth = true;
             Ehlo(s, "250 AUTH PLAIN LOGIN\r\n");
             s.Serve("535 5.7.8 Authentication credentials invalid\r\n");
         }, Kind::WrongLogin},
        {"recipient refused", [](FakeSocket& s, TOrnSMTP&) {
             s.Serve("220 mail.example ESMTP\r\n").Serve("250 mail.example\r\n");
             s.Serve("250 2.1.0 Ok\r\n").Serve("550 5.1.1 <bob@example.org>: Recipient address rejected\r\n");
         }, Kind::RecipientRefused},
        {"greeting refused", [](FakeSocket& s, TOrnSMTP&) { s.Serve("554 5.3.2 Service unavailable\r\n"); },
         Kind::ServerRefused},
        {"STARTTLS not offered", [](FakeSocket& s, TOrnSMTP& m) {
             // The EHLO reply offers only 8BITMIME, so a session that requires STARTTLS cannot go
             // on.
             m.Security = MailConnection::TSecurity::StartTls;
             Ehlo(s, "250 8BITMIME\r\n");
         }, Kind::TlsFailed},
        {"closed after the greeting", [](FakeSocket& s, TOrnSMTP&) {
             s.Serve("220 mail.example ESMTP\r\n").ServeClose();
         }, Kind::ServerClosed},
        {"nobody listens", [](FakeSocket& s, TOrnSMTP&) { s.failOpen = ECONNREFUSED; }, Kind::Refused},
        // The 250 to HELO is still the last reply: the lost connection is why.
        {"connection lost after HELO", [](FakeSocket& s, TOrnSMTP&) {
             s.Serve("220 mail.example ESMTP\r\n").Serve("250 mail.example\r\n");
             s.failSendFrom = 2;
         }, Kind::ServerClosed},
    };
    for (const SmtpCase& c : cases)
        EXPECT_EQ(RunSmtp(c).kind, c.kind) << c.name;
}

namespace {

// An IMAP check of a scripted server (tags a1, a2, ... as the client sends
// them), told as a POP3 check's failure is.
FailureReason RunImapCheck(const std::function<void(FakeSocket&)>& script)
{
    auto owned = std::make_unique<FakeSocket>();
    // The script fills the fake socket before it moves into the client, so it needs no client
    // options.
    script(*owned);
    TOrnIMAP imap(std::move(owned));
    auto account = mirla::test::LoopbackAccount("box", "demo", "pw", 143);
    account->protocol = "imap";
    // Every case fails, so the check yields neither a count nor an IMAP session to keep.
    const CheckOutcome out = CheckImapMailbox(imap, *account, 50);
    EXPECT_EQ(out.counted.messages, std::nullopt);
    EXPECT_FALSE(out.imap);
    return out.counted.failure;
}

FakeSocket& ImapHello(FakeSocket& s) { return s.Serve("* OK [CAPABILITY IMAP4rev1] ready\r\n"); }
void ImapLoggedIn(FakeSocket& s)
{
    // The greeting plus an OK to tag a1, the login; the next tagged reply, a2, answers the step
    // that opens INBOX.
    ImapHello(s);
    s.Serve("a1 OK [CAPABILITY IMAP4rev1] logged in\r\n");
}

}  // namespace

TEST(FailureReason, ImapChecksAreToldAsPop3Ones)
{
    struct Case {
        const char* name;
        std::function<void(FakeSocket&)> script;
        Kind kind;
        std::string detail;
    };
    // Response codes decide the kind as they do for POP3: AUTHENTICATIONFAILED is WrongLogin,
    // INUSE is MailboxLocked, NONEXISTENT is ServerRefused. The detail is the tagged reply without
    // its tag.
    const Case cases[] = {
        {"login refused", [](FakeSocket& s) {
             ImapHello(s);
             s.Serve("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
         }, Kind::WrongLogin, "NO [AUTHENTICATIONFAILED] Authentication failed."},
        {"folder locked", [](FakeSocket& s) {
             ImapLoggedIn(s);
             s.Serve("a2 NO [INUSE] Mailbox in use\r\n");
         }, Kind::MailboxLocked, "NO [INUSE] Mailbox in use"},
        {"no such folder", [](FakeSocket& s) {
             ImapLoggedIn(s);
             s.Serve("a2 NO [NONEXISTENT] Unknown Mailbox: INBOX\r\n");
         }, Kind::ServerRefused, "NO [NONEXISTENT] Unknown Mailbox: INBOX"},
        {"closed after the greeting", [](FakeSocket& s) { ImapHello(s).ServeClose(); }, Kind::ServerClosed, ""},
        {"nobody listens", [](FakeSocket& s) { s.failOpen = ECONNREFUSED; }, Kind::Refused, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FailureReason r = RunImapCheck(c.script);
        EXPECT_EQ(r.kind, c.kind) << r.WithDetail();
        // A close or a refused open leaves no server reply, so there is no detail to compare.
        if (!c.detail.empty())
            EXPECT_EQ(r.detail, c.detail);
    }
}
