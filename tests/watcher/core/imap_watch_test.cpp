// The idle connection of an IMAP account, on real threads: against a real
// Dovecot (delivery and \Seen pushed while idle, renewal, a restart, being
// called off), and against scripted servers for what Dovecot never does
// (no IDLE, a DONE never answered).
#include "mail/OrnIMAP.h"
#include "mail/OrnMsg.h"
#include "PostedResults.h"
#include "ScriptedServer.h"
#include "TestPki.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "WaitUntil.h"
#include "watcher/core/ImapWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

using mirla::test::DovecotServer;
using mirla::test::PostedResults;
using mirla::test::ScriptedServer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Long enough for a loaded machine; a push that works arrives far sooner.
constexpr auto kLimit = 10s;

std::string Message(int i)
{
    return "From: sender@example.org\r\nTo: alice@example.org\r\nSubject: note " + std::to_string(i) +
           "\r\n\r\nBody " + std::to_string(i) + "\r\n";
}

std::unique_ptr<TPOPAcc> ImapAccount(int port, const std::string& user = "alice", const std::string& pw = "alice-pw")
{
    auto a = mirla::test::LoopbackAccount("watched", user, pw, port);
    a->protocol = "imap";
    return a;
}

// A watch and what it showed, in order, on the test's window thread.
struct Watched {
    struct Shown {
        CheckOutcome outcome;
        bool idling = false;
    };
    PostedResults window;
    std::vector<Shown> shown;
    // Counted on the watch's thread from what its clients send.
    std::atomic<int> clients{0};
    std::atomic<int> idles{0};
    std::atomic<int> idlesAccepted{0};
    std::weak_ptr<TOrnIMAP> client;
    std::mutex clientMutex;
    // Held by whatever holds the watch's client maker: the watch and its
    // job. Once the watch is gone, alive only while the job still runs.
    std::weak_ptr<int> maker;
    std::unique_ptr<ImapWatch> watch;

    void Make(const TPOPAcc& account, int waitMs = 5000)
    {
        auto held = std::make_shared<int>(0);
        maker = held;
        auto make = [this, held] {
            auto imap = std::make_shared<TOrnIMAP>();
            imap->OnSendTextToSocket = [this](MailConnection&, const std::string& s) {
                if (s.find(" IDLE") != std::string::npos)
                    ++idles;
            };
            imap->OnReceiveTextFromSocket = [this](MailConnection&, const std::string& s) {
                if (s.rfind("+ ", 0) == 0)
                    ++idlesAccepted;
            };
            ++clients;

            std::lock_guard lock(clientMutex);
            client = imap;
            return imap;
        };
        watch = std::make_unique<ImapWatch>(account, waitMs, window.Poster(), make, [this](CheckOutcome out) {
            shown.push_back({std::move(out), watch->Idling()});
        });
    }
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit)
    {
        return window.RunUntil(done, limit);
    }
    // The count last shown; empty before any or after a failure.
    std::optional<std::uint32_t> Count() const
    {
        return shown.empty() ? std::nullopt : shown.back().outcome.counted.messages;
    }
    bool ShownFailure() const
    {
        for (const Shown& s : shown)
            if (!s.outcome.counted.messages)
                return true;
        return false;
    }
    std::weak_ptr<TOrnIMAP> Client()
    {
        std::lock_guard lock(clientMutex);
        return client;
    }
};

TEST(ImapWatchRetry, PauseDoublesFromTheFirstUpToTheLast)
{
    struct Case {
        int failures;
        std::chrono::milliseconds pause;
    };
    const Case cases[] = {
        {1, 2s}, {2, 4s}, {3, 8s}, {8, 256s}, {9, 300s}, {10, 300s}, {1000, 300s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImapWatch::RetryPause(c.failures, 2s, 5min), c.pause) << c.failures << " failures";
}

class ImapWatchDovecot : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new DovecotServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        server_->Clear("alice");
        server_->Deliver("alice", Message(1));
        server_->Deliver("alice", Message(2));
        account = ImapAccount(server_->ImapPort());
    }
    // Started, its first snapshot shown and IDLE entered.
    void StartIdling()
    {
        w.watch->Start();
        ASSERT_TRUE(w.RunUntil([this] { return !w.shown.empty(); }));
        ASSERT_EQ(w.Count(), 2u) << w.shown.back().outcome.counted.failure.WithDetail();
        ASSERT_TRUE(w.shown.back().idling);
    }

    static DovecotServer* server_;
    std::unique_ptr<TPOPAcc> account;
    Watched w;
};

DovecotServer* ImapWatchDovecot::server_ = nullptr;

TEST_F(ImapWatchDovecot, DeliveryWhileIdleIsShownWithTheNewCount)
{
    w.Make(*account);
    StartIdling();
    ASSERT_TRUE(w.watch->Idling());
    EXPECT_FALSE(w.watch->NoIdle());

    server_->Deliver("alice", Message(3));
    ASSERT_TRUE(w.RunUntil([this] { return w.Count() == 3u; }));
    server_->Deliver("alice", Message(4));
    ASSERT_TRUE(w.RunUntil([this] { return w.Count() == 4u; }));

    // Pushed on the one connection; each snapshot shown once, with the new
    // mail's UID at or above the UIDNEXT shown before it.
    EXPECT_EQ(w.clients.load(), 1);
    ASSERT_EQ(w.shown.size(), 3u);
    for (std::size_t i = 1; i < w.shown.size(); ++i) {
        const auto& before = w.shown[i - 1].outcome.imap;
        const auto& now = w.shown[i].outcome.imap;
        ASSERT_TRUE(before && now);
        EXPECT_EQ(now->uidValidity, before->uidValidity);
        EXPECT_GE(now->unseen.back(), before->uidNext);
        EXPECT_GT(now->uidNext, before->uidNext);
    }
    EXPECT_TRUE(w.shown.back().idling);
    ASSERT_TRUE(w.watch->Last());
    EXPECT_EQ(w.watch->Last()->counted.messages, 4u);
    EXPECT_TRUE(w.watch->Last()->errors.empty());
}

TEST_F(ImapWatchDovecot, SeenFromAnotherSessionLowersTheCount)
{
    w.Make(*account);
    StartIdling();

    // A reader elsewhere opens the first message in full, which marks it seen.
    TOrnIMAP reader;
    reader.Host = "127.0.0.1";
    reader.Port = std::to_string(server_->ImapPort());
    reader.UserId = "alice";
    reader.UserPasswd = "alice-pw";
    reader.TimeOut = 5000;
    reader.Connect();
    ASSERT_TRUE(reader.Login());
    ASSERT_TRUE(reader.Select("INBOX", false));
    const auto uids = reader.UidSearch("UNSEEN");
    ASSERT_TRUE(uids && uids->size() == 2);
    TOrnMsg msg;
    ASSERT_TRUE(reader.Fetch(uids->front(), TOrnIMAP::TPart::Whole, 0, msg));
    reader.Logout();

    ASSERT_TRUE(w.RunUntil([this] { return w.Count() == 1u; }));
    EXPECT_EQ(w.clients.load(), 1);
    EXPECT_TRUE(w.shown.back().idling);
}

TEST_F(ImapWatchDovecot, RenewalKeepsTheConnectionAndShowsNothing)
{
    w.Make(*account);
    w.watch->IdleRenew = 150ms;
    StartIdling();

    // Renewal shows nothing, so only the wire tells of it.
    ASSERT_TRUE(mirla::test::WaitUntil([this] { return w.idles >= 4; }, 10000, 20));
    EXPECT_EQ(w.clients.load(), 1);
    EXPECT_EQ(w.shown.size(), 1u);
    EXPECT_TRUE(w.watch->Idling());

    // The renewed IDLE still hears the server.
    server_->Deliver("alice", Message(3));
    ASSERT_TRUE(w.RunUntil([this] { return w.Count() == 3u; }));
    EXPECT_EQ(w.clients.load(), 1);
}

TEST_F(ImapWatchDovecot, CalledOffWhileIdleEndsItsConnectionAtOnce)
{
    w.Make(*account);
    StartIdling();
    const std::weak_ptr<TOrnIMAP> client = w.Client();
    ASSERT_FALSE(client.expired());
    // In its wait on the socket, past the IDLE's "+".
    ASSERT_TRUE(mirla::test::WaitUntil([this] { return w.idlesAccepted >= 1; }, 5000, 5));
    std::this_thread::sleep_for(50ms);

    // Stopped: the wait on the socket ends now, not at the renewal.
    w.watch->Stop();
    EXPECT_FALSE(w.watch->Idling());
    EXPECT_TRUE(mirla::test::WaitUntil([&] { return client.expired(); }, 1000, 10));
    server_->Deliver("alice", Message(3));
    EXPECT_FALSE(w.RunUntil([this] { return w.shown.size() > 1; }, 500ms));
}

TEST_F(ImapWatchDovecot, DestroyedWhileIdleEndsItsJobAtOnce)
{
    w.Make(*account);
    StartIdling();
    ASSERT_FALSE(w.Client().expired());
    ASSERT_TRUE(mirla::test::WaitUntil([this] { return w.idlesAccepted >= 1; }, 5000, 5));
    std::this_thread::sleep_for(50ms);

    const auto t0 = Clock::now();
    w.watch.reset();
    // The job has ended: it was not left behind in a wait no token reaches.
    EXPECT_LT(Clock::now() - t0, 1s);
    EXPECT_TRUE(w.maker.expired());
}

// Over TLS the server's notices come in records the socket decrypts: each
// must end the wait as it comes, with implicit TLS and after STARTTLS.
TEST(ImapWatchTls, DeliveriesArePushedOverTlsAndStartTls)
{
    mirla::test::TestPki pki;
    pki.TrustCa(true);
    DovecotServer server({{"alice", "alice-pw"}}, {pki.LocalFile(), pki.KeyFile()});
    struct Case {
        const char* security;
        int port;
    };
    const Case cases[] = {{"tls", server.ImapTlsPort()}, {"starttls", server.ImapPort()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.security);
        server.Clear("alice");
        server.Deliver("alice", Message(1));
        auto account = ImapAccount(c.port);
        account->security = c.security;
        Watched w;
        w.Make(*account);
        w.watch->Start();
        ASSERT_TRUE(w.RunUntil([&] { return !w.shown.empty(); }));
        ASSERT_EQ(w.Count(), 1u) << w.shown.back().outcome.counted.failure.WithDetail();
        for (std::uint32_t n = 2; n <= 3; ++n) {
            server.Deliver("alice", Message(int(n)));
            ASSERT_TRUE(w.RunUntil([&] { return w.Count() == n; }));
        }
        EXPECT_EQ(w.clients.load(), 1);
        EXPECT_TRUE(w.watch->Idling());
    }
    mirla::test::TestPki::ForgetTrust();
}

TEST(ImapWatchRestart, DropIsShownAsAFailureThenTheReconnectsSnapshot)
{
    DovecotServer server;
    server.Deliver("alice", Message(1));
    auto account = ImapAccount(server.ImapPort());
    Watched w;
    w.Make(*account);
    w.watch->FirstRetry = 100ms;
    w.watch->LastRetry = 400ms;
    w.watch->Start();
    ASSERT_TRUE(w.RunUntil([&] { return w.Count() == 1u; }));

    // Dovecot's mail process says BYE some seconds after the restart.
    server.Restart({});
    ASSERT_EQ(server.ImapPort(), account->port_number) << "the restarted server took another port";
    ASSERT_TRUE(w.RunUntil([&] { return w.ShownFailure() && w.Count() == 1u; }, 30s));

    // The drop: a failed check with the client's own words, not idling.
    const auto failed = std::find_if(w.shown.begin(), w.shown.end(),
                                     [](const Watched::Shown& s) { return !s.outcome.counted.messages; });
    EXPECT_FALSE(failed->idling);
    EXPECT_FALSE(failed->outcome.errors.empty());
    EXPECT_NE(failed->outcome.counted.failure.kind, FailureKind::None);
    // Back: idling on a new connection, and hearing the server again.
    EXPECT_TRUE(w.shown.back().idling);
    EXPECT_GE(w.clients.load(), 2);
    server.Deliver("alice", Message(2));
    ASSERT_TRUE(w.RunUntil([&] { return w.Count() == 2u; }));
}

TEST(ImapWatchRefused, EachFailedReconnectIsShownAndCallingOffEndsThePause)
{
    auto account = ImapAccount(mirla::test::FreeLoopbackPort());
    Watched w;
    w.Make(*account);
    w.watch->FirstRetry = 20ms;
    w.watch->LastRetry = 40ms;
    w.watch->Start();
    ASSERT_TRUE(w.RunUntil([&] { return w.shown.size() >= 3; }));
    for (const Watched::Shown& s : w.shown) {
        EXPECT_FALSE(s.outcome.counted.messages);
        EXPECT_EQ(s.outcome.counted.failure.kind, FailureKind::Refused);
        EXPECT_FALSE(s.idling);
    }
    EXPECT_FALSE(w.watch->Idling());

    // A watch waiting out a long pause is called off at once.
    Watched slow;
    slow.Make(*account);
    slow.watch->FirstRetry = 10min;
    slow.watch->Start();
    ASSERT_TRUE(slow.RunUntil([&] { return !slow.shown.empty(); }));
    const auto t0 = Clock::now();
    slow.watch.reset();
    EXPECT_LT(Clock::now() - t0, 1s);
    EXPECT_TRUE(slow.maker.expired());
}

// An IMAP server from the test's script: `caps` after login, `idle` the
// answer to IDLE, none at all to DONE when `answerDone` is false. The lines
// it was sent, in order.
class ScriptedImap {
public:
    ScriptedImap(std::string caps, std::string idle, bool answerDone)
        : caps_(std::move(caps)), idle_(std::move(idle)), answerDone_(answerDone),
          server_("* OK [CAPABILITY IMAP4rev1 " + caps_ + "] ready\r\n",
                  [this](const std::string& line) { return Answer(line); })
    {
    }
    int Port() const { return server_.Port(); }
    std::vector<std::string> Commands() const
    {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    bool Sent(const std::string& command) const
    {
        for (const std::string& c : Commands())
            if (c == command)
                return true;
        return false;
    }

private:
    ScriptedServer::Reply Answer(const std::string& line)
    {
        std::istringstream in(line);
        std::string tag, command;
        in >> tag >> command;
        if (command == "UID" || command == "uid") {
            std::string sub;
            in >> sub;
            command += " " + sub;
        }
        for (char& c : command)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (line == "DONE")
            command = "DONE";
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(command);
        }
        if (command == "CAPABILITY")
            return {"* CAPABILITY IMAP4rev1 " + caps_ + "\r\n" + tag + " OK done\r\n"};
        if (command == "LOGIN" || command == "AUTHENTICATE")
            return {tag + " OK [CAPABILITY IMAP4rev1 " + caps_ + "] Logged in\r\n"};
        if (command == "EXAMINE" || command == "SELECT")
            return {"* 2 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 7] UIDs valid\r\n"
                    "* OK [UIDNEXT 5] Predicted next UID\r\n" + tag + " OK [READ-ONLY] done\r\n"};
        if (command == "UID SEARCH")
            return {"* SEARCH 3 4\r\n" + tag + " OK done\r\n"};
        if (command == "IDLE") {
            idleTag_ = tag;
            return {idle_};
        }
        if (command == "DONE")
            return {answerDone_ ? idleTag_ + " OK Idle completed\r\n" : ""};
        if (command == "LOGOUT")
            return {"* BYE bye\r\n" + tag + " OK done\r\n"};
        return {tag + " OK done\r\n"};
    }

    std::string caps_;
    std::string idle_;
    bool answerDone_;
    std::string idleTag_;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    ScriptedServer server_;
};

TEST(ImapWatchScripted, ServerWithoutIdleGetsOneSnapshotAndTheTimer)
{
    ScriptedImap server("LITERAL+", "", true);
    auto account = ImapAccount(server.Port(), "u", "p");
    Watched w;
    w.Make(*account);
    w.watch->Start();
    ASSERT_TRUE(w.RunUntil([&] { return !w.shown.empty(); }));
    EXPECT_EQ(w.Count(), 2u);
    EXPECT_TRUE(w.watch->NoIdle());
    EXPECT_FALSE(w.watch->Idling());
    // It logged out and never tried IDLE, nor came back.
    ASSERT_TRUE(mirla::test::WaitUntil([&] { return server.Sent("LOGOUT"); }, 5000));
    EXPECT_FALSE(server.Sent("IDLE"));
    EXPECT_FALSE(w.RunUntil([&] { return w.shown.size() > 1; }, 300ms));
    EXPECT_EQ(w.clients.load(), 1);
}

TEST(ImapWatchScripted, DoneNeverAnsweredIsADropWithinTheOperationsBound)
{
    constexpr int kWaitMs = 300;
    ScriptedImap server("LITERAL+ IDLE", "+ idling\r\n* 3 EXISTS\r\n", false);
    auto account = ImapAccount(server.Port(), "u", "p");
    Watched w;
    w.Make(*account, kWaitMs);
    w.watch->FirstRetry = 10min;
    w.watch->Start();
    ASSERT_TRUE(w.RunUntil([&] { return !w.shown.empty(); }));
    ASSERT_EQ(w.Count(), 2u);
    ASSERT_TRUE(mirla::test::WaitUntil([&] { return server.Sent("DONE"); }, 5000));
    const auto sentDone = Clock::now();

    ASSERT_TRUE(w.RunUntil([&] { return w.ShownFailure(); }));
    EXPECT_LT(Clock::now() - sentDone, std::chrono::milliseconds(kWaitMs * MailConnection::kOperationWaits + 1500));
    EXPECT_EQ(w.shown.back().outcome.counted.failure.kind, FailureKind::TimedOut);
    EXPECT_FALSE(w.shown.back().outcome.errors.empty());
    EXPECT_FALSE(w.watch->Idling());
}

} // namespace
