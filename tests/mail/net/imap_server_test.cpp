// TOrnIMAP against a real Dovecot on loopback: plain, STARTTLS and implicit
// TLS logins, the unseen count as other sessions change it, each fetch's
// effect on \Seen, removal by UID with and without a Trash folder, IDLE
// seeing a delivery, and LOGINDISABLED keeping the password home.
#include "mail/CancelToken.h"
#include "mail/OrnIMAP.h"
#include "mail/OrnMsg.h"
#include "TestPki.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

using mirla::test::DovecotServer;
using mirla::test::TestPki;

namespace {

// One PKI and two Dovecot instances are shared by every test. `plain` has no certificate. `tls` is
// started with the PKI's certificate and key.
struct Servers {
    TestPki pki;
    DovecotServer plain{std::vector<mirla::test::MailUser>{}};
    DovecotServer tls{std::vector<mirla::test::MailUser>{}, {pki.LocalFile(), pki.KeyFile()}, false};
};
// Set by the environment before the first test and deleted after the last one. Tests reach the
// servers only through this pointer.
Servers* servers = nullptr;

class ServersEnvironment : public ::testing::Environment {
public:
    void SetUp() override { servers = new Servers; }
    void TearDown() override
    {
        delete servers;
        servers = nullptr;
    }
};
// Registering at static initialisation lets gtest run SetUp before any test. `env` exists only for
// this side effect.
const auto* const env = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

// Every byte the client sends, around the real socket.
class RecordingSocket : public Socket {
public:
    // Every event of the inner socket is passed on to this socket's own handlers, which the client
    // sets, so connect, disconnect and error reports still reach the client. `sent` is held by
    // reference and must outlive the socket.
    explicit RecordingSocket(std::string& sent) : inner_(MakeDefaultSocket()), sent_(sent)
    {
        inner_->events.OnConnect = [this] { if (events.OnConnect) events.OnConnect(); };
        inner_->events.OnDisconnect = [this] { if (events.OnDisconnect) events.OnDisconnect(); };
        inner_->events.OnError = [this](int code) { if (events.OnError) events.OnError(code); };
    }
    void Open(const std::string& h, const std::string& a, int port, unsigned ms) override { inner_->Open(h, a, port, ms); }
    std::size_t Send(const char* data, std::size_t count, unsigned ms) override
    {
        // Bytes are recorded before the send, so they appear even if the send then fails.
        sent_.append(data, count);
        return inner_->Send(data, count, ms);
    }
    long Receive(char* b, std::size_t n, unsigned ms) override { return inner_->Receive(b, n, ms); }
    bool StartTls(const TlsOptions& o, unsigned ms, std::string& why) override { return inner_->StartTls(o, ms, why); }
    PeerCertificate LastPeerCertificate() const override { return inner_->LastPeerCertificate(); }
    std::string TlsDescription() const override { return inner_->TlsDescription(); }
    void Close() override { inner_->Close(); }
    std::string LocalHostName() const override { return inner_->LocalHostName(); }

private:
    std::unique_ptr<Socket> inner_;
    std::string& sent_;
};

std::string SimpleMessage(const std::string& subject, const std::string& body)
{
    return "From: Ann Example <ann@example.org>\r\nTo: bob@example.org\r\nSubject: " + subject +
           "\r\nDate: Sat, 12 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\n" + body;
}

class ImapServer : public ::testing::Test {
protected:
    // The user comes from the test name, so each test has its own mailbox with the same
    // credentials on both servers.
    void SetUp() override
    {
        // Dovecot folds user names to lower case.
        for (char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
            user += char(std::tolower(static_cast<unsigned char>(c)));
        servers->plain.AddUser({user, "pw-" + user});
        servers->tls.AddUser({user, "pw-" + user});
    }
    // Forgets any CA trust a test granted, so it does not carry over to the next test.
    void TearDown() override { TestPki::ForgetTrust(); }

    // Builds an unconnected loopback client for `server`, with this test's credentials and errors
    // collected in `errors`. A socket may be passed in to watch the traffic.
    std::unique_ptr<TOrnIMAP> Client(DovecotServer& server, std::unique_ptr<Socket> socket = nullptr)
    {
        auto c = std::make_unique<TOrnIMAP>(std::move(socket));
        c->Host = "127.0.0.1";
        c->Port = std::to_string(server.ImapPort());
        // Ten seconds, generous for a real server on loopback.
        c->TimeOut = 10000;
        c->UserId = user;
        c->UserPasswd = "pw-" + user;
        c->OnError = [this](MailConnection&, int code, const std::string& msg) {
            errors.push_back(std::to_string(code) + " " + msg);
        };
        return c;
    }

    // Logged in to the plain server with `folder` selected.
    std::unique_ptr<TOrnIMAP> Session(bool readOnly, const std::string& folder = "INBOX")
    {
        auto c = Client(servers->plain);
        c->Connect();
        EXPECT_TRUE(c->Login());
        EXPECT_TRUE(c->Select(folder, readOnly));
        return c;
    }

    // What a check would count now: a session sees other sessions' flag
    // changes only from its next command on.
    std::vector<std::uint32_t> Unseen() { return Search(*Session(true), "UNSEEN"); }

    // A failed search fails the test and returns an empty list, so callers can compare lists
    // directly.
    std::vector<std::uint32_t> Search(TOrnIMAP& c, const std::string& criteria)
    {
        std::optional<std::vector<std::uint32_t>> uids = c.UidSearch(criteria);
        EXPECT_TRUE(uids);
        return uids.value_or(std::vector<std::uint32_t>{});
    }

    std::string user;
    std::vector<std::string> errors;
};

TEST_F(ImapServer, LogsInPlainWithStartTlsAndWithImplicitTls)
{
    // The test CA is trusted before any connection, so both TLS cases can check the server's
    // certificate.
    servers->pki.TrustCa(true);
    struct Case {
        DovecotServer* server;
        bool implicitTls;
        MailConnection::TSecurity security;
    };
    using S = MailConnection::TSecurity;
    // Three cases: the plain server without TLS, the TLS server upgraded by STARTTLS on its IMAP
    // port, and the same server over implicit TLS on its TLS port.
    for (const Case& c : {Case{&servers->plain, false, S::None}, Case{&servers->tls, false, S::StartTls},
                          Case{&servers->tls, true, S::Tls}}) {
        SCOPED_TRACE(int(c.security));
        auto imap = Client(*c.server);
        imap->Security = c.security;
        if (c.implicitTls)
            imap->Port = std::to_string(c.server->ImapTlsPort());
        imap->Connect();
        ASSERT_TRUE(imap->Connected);
        // The TLS description is empty exactly in the case that asked for no security.
        EXPECT_EQ(imap->SocketRef().TlsDescription().empty(), c.security == S::None);
        EXPECT_TRUE(imap->Login());
        EXPECT_TRUE(imap->Has("IDLE"));
        const std::optional<TOrnIMAP::TFolder> inbox = imap->Select("INBOX", true);
        ASSERT_TRUE(inbox);
        EXPECT_TRUE(inbox->readOnly);
        EXPECT_NE(inbox->uidValidity, 0u);
        // A new user has an empty INBOX, so the next UID to be given is 1.
        EXPECT_EQ(inbox->uidNext, 1u);
        imap->Logout();
    }
    // The streamed message is evaluated only when the check fails, which means `errors` is not
    // empty and front() is valid.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ImapServer, WrongPasswordFailsTheLogin)
{
    auto imap = Client(servers->plain);
    imap->UserPasswd = "wrong";
    imap->Connect();
    EXPECT_FALSE(imap->Login());
    EXPECT_TRUE(imap->Failed);
    ASSERT_EQ(errors.size(), 1u);
    // One error only. The server's full status line survives in LastReplyStatus.
    EXPECT_EQ(errors[0], "3001 Authentication failed.");
    EXPECT_EQ(imap->LastReplyStatus, "NO [AUTHENTICATIONFAILED] Authentication failed.");
}

TEST_F(ImapServer, PeekLeavesMailUnseenWholeMarksItAndTheCountFollows)
{
    // Three messages with three body lines each, so asking for two lines really cuts the body.
    for (int i = 1; i <= 3; ++i)
        servers->plain.Deliver(user, SimpleMessage("m" + std::to_string(i), "line 1\r\nline 2\r\nline 3\r\n"));
    EXPECT_EQ(Unseen(), (std::vector<std::uint32_t>{1, 2, 3}));

    auto reader = Session(false);
    TOrnMsg head, lines, whole;
    // Headers and Lines fetches leave \Seen alone. The fresh session in Unseen then still counts
    // all three messages.
    ASSERT_TRUE(reader->Fetch(2, TOrnIMAP::TPart::Headers, 0, head));
    EXPECT_EQ(head.Subject, "m2");
    EXPECT_EQ(head.Text, std::vector<std::string>{});
    ASSERT_TRUE(reader->Fetch(2, TOrnIMAP::TPart::Lines, 2, lines));
    EXPECT_EQ(lines.Subject, "m2");
    EXPECT_EQ(lines.Text, (std::vector<std::string>{"line 1", "line 2"}));
    EXPECT_EQ(Unseen(), (std::vector<std::uint32_t>{1, 2, 3}));

    // Only the whole fetch marks the message seen: UID 2 drops out and 1 and 3 stay unseen.
    ASSERT_TRUE(reader->Fetch(2, TOrnIMAP::TPart::Whole, 0, whole));
    EXPECT_EQ(whole.Subject, "m2");
    EXPECT_EQ(whole.Text, (std::vector<std::string>{"line 1", "line 2", "line 3"}));
    EXPECT_GT(whole.Size, 100);
    // UIDL joins the folder's UIDVALIDITY and the UID with a dot.
    EXPECT_EQ(whole.UIDL, std::to_string(reader->Selected()->uidValidity) + ".2");
    EXPECT_EQ(Unseen(), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(reader->Selected()->exists, 3u);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ImapServer, RemoveTakesExactlyThatUidWithAndWithoutTrash)
{
    for (bool trash : {false, true}) {
        SCOPED_TRACE(trash);
        // The mailbox is emptied, so each pass starts from exactly three new deliveries.
        servers->plain.Clear(user);
        const std::string folder = trash ? "Work" : "INBOX";
        if (trash) {
            servers->plain.CreateFolder(user, "Trash");
            servers->plain.CreateFolder(user, "Work");
        }
        auto seed = Session(false);
        for (int i = 1; i <= 3; ++i)
            servers->plain.Deliver(user, SimpleMessage("r" + std::to_string(i), "x\r\n"));
        seed->Logout();

        // Without Trash, INBOX; with it, messages moved into Work first,
        // so that UIDs there differ from sequence numbers.
        auto imap = Session(false);
        if (trash) {
            for (std::uint32_t uid : {1u, 2u, 3u})
                ASSERT_TRUE(imap->Remove(uid, std::string("Work")));
            imap->Logout();
            imap = Session(false, "Work");
        }
        // Three UIDs from the selected folder; the middle one is removed.
        const std::vector<std::uint32_t> before = Search(*imap, "ALL");
        ASSERT_EQ(before.size(), 3u);
        const std::optional<std::string> trashName = imap->TrashFolder();
        // TrashFolder names Trash only in the pass that created it.
        EXPECT_EQ(trashName, trash ? std::optional<std::string>("Trash") : std::nullopt);
        ASSERT_TRUE(imap->Remove(before[1], trashName));
        // Only the chosen UID is gone; its neighbours stay.
        EXPECT_EQ(Search(*imap, "ALL"), (std::vector<std::uint32_t>{before[0], before[2]}));
        EXPECT_EQ(imap->Exists(before[1]), std::optional<bool>(false));
        EXPECT_EQ(imap->Exists(before[2]), std::optional<bool>(true));
        if (trash) {
            // With a Trash folder, the removed message is found there, and it is the only one.
            const std::optional<TOrnIMAP::TStatus> inTrash = imap->Status("Trash");
            ASSERT_TRUE(inTrash);
            EXPECT_EQ(inTrash->messages, 1u);
        }
        imap->Logout();
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
}

TEST_F(ImapServer, IdleSeesADeliveryAtOnce)
{
    auto imap = Session(true);
    // A 200 ms wait with no mail shows that IDLE reports no change by itself.
    ASSERT_TRUE(imap->Idle());
    EXPECT_EQ(imap->WaitIdle(std::chrono::milliseconds(200)), TOrnIMAP::TIdleEvent::TimedOut);
    const auto start = std::chrono::steady_clock::now();
    servers->plain.Deliver(user, SimpleMessage("pushed", "hi\r\n"));
    // Five seconds is only a ceiling; the next check demands less than one second.
    EXPECT_EQ(imap->WaitIdle(std::chrono::seconds(5)), TOrnIMAP::TIdleEvent::Changed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The EXISTS pushed during IDLE updates the selected folder's count.
    EXPECT_EQ(imap->Selected()->exists, 1u);
    EXPECT_TRUE(imap->Done());
    // After DONE the session takes commands again and sees the new mail as unseen.
    EXPECT_EQ(Search(*imap, "UNSEEN"), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ImapServer, ACanceledIdleEndsAtOnce)
{
    auto imap = Session(true);
    // The token is shared between the client's socket and the stopper thread.
    auto cancel = std::make_shared<CancelToken>();
    imap->SocketRef().cancel = cancel;
    ASSERT_TRUE(imap->Idle());
    // Cancels 100 ms into the wait, from another thread.
    std::thread stopper([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel->Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    // kIdleRenew is the full IDLE wait. The cancel has to cut it short to well under two seconds.
    EXPECT_EQ(imap->WaitIdle(TOrnIMAP::kIdleRenew), TOrnIMAP::TIdleEvent::Lost);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Joined before the test ends, so the thread never outlives it.
    stopper.join();
    EXPECT_FALSE(imap->Connected);
    // The only error is the cancel, with its errno and text.
    EXPECT_EQ(errors, std::vector<std::string>{std::to_string(ECANCELED) + " Operation canceled"});
}

TEST_F(ImapServer, LoginDisabledBeforeStartTlsNeverSendsThePassword)
{
    // 127.0.0.3: a client whose address is the server's counts as secure.
    std::string sent;
    // `sent` is declared before `imap`, so it is destroyed after it and the recording socket's
    // reference stays valid.
    auto imap = Client(servers->tls, std::make_unique<RecordingSocket>(sent));
    imap->Host = "127.0.0.3";
    imap->Connect();
    ASSERT_TRUE(imap->Connected);
    ASSERT_TRUE(imap->Has("LOGINDISABLED"));
    // The client refuses the login itself, without asking the server.
    EXPECT_FALSE(imap->Login());
    EXPECT_EQ(sent, "");  // the greeting listed the capabilities
    // No byte of the password went out.
    EXPECT_EQ(sent.find("pw-"), std::string::npos);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "3001 The server allows no login on this connection (LOGINDISABLED).");
}

}  // namespace
