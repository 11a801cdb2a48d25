// IMAP accounts in the check cycle against a real Dovecot: the unseen count,
// what is new mail and what only moves the count, across restarts, over
// TLS and STARTTLS, in a check-all pass, folded into the viewer's session,
// and pushed by the account's idle connection with no timer tick.
#include "config/Settings.h"
#include "config/StringLists.h"
#include "FakeCheckHost.h"
#include "mail/OrnIMAP.h"
#include "mail/OrnMsg.h"
#include "PostedResults.h"
#include "TestAccounts.h"
#include "TestPki.h"
#include "TestServers.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/ImapWatch.h"
#include "watcher/core/MailSessions.h"
#include "watcher/core/WatcherState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>

using mirla::test::DovecotServer;
using mirla::test::TempDir;
using mirla::test::TestPki;
using namespace std::chrono_literals;

namespace {

std::string Message(int i)
{
    return "From: sender@example.org\r\nTo: alice@example.org\r\nSubject: note " + std::to_string(i) +
           "\r\n\r\nBody " + std::to_string(i) + "\r\n";
}

using Notes = std::vector<std::pair<std::string, std::string>>;

class ImapCheckCycle : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        pki_ = new TestPki;
        pki_->TrustCa(true);
        server_ = new DovecotServer({{"alice", "alice-pw"}, {"bob", "bob-pw"}}, {pki_->LocalFile(), pki_->KeyFile()});
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
        delete pki_;
        pki_ = nullptr;
        TestPki::ForgetTrust();
    }
    void SetUp() override
    {
        for (const char* user : {"alice", "bob"})
            server_->Clear(user);
        for (int i = 1; i <= 3; ++i)
            server_->Deliver("alice", Message(i));
        settings.autocheck = true;
        settings.notify = true;
        settings.playsnd = true;
        settings.wavsnd = "new.wav";
        cycle.SeenMail.RememberIn(dir.Path());
    }
    void AddImap(const std::string& name, const std::string& user, int port, const std::string& security = {},
                 const std::string& host = "127.0.0.1")
    {
        auto a = mirla::test::LoopbackAccount(name, user, user + "-pw", port);
        a->protocol = "imap";
        a->security = security;
        a->host_name = host;
        lists.AccountList.Append(name, std::move(a));
    }
    TPOPAcc& Acc(int i) { return *lists.AccountList.ObjectAt(i); }
    // Clears what the host recorded, then one tick.
    void Tick(CheckCycle& c)
    {
        host.sounds.clear();
        host.notes.clear();
        host.shows = 0;
        c.TimerTimer();
    }
    // Another reader opens alice's oldest unseen message in full.
    static void ReadOneElsewhere()
    {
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
        ASSERT_TRUE(uids && !uids->empty());
        TOrnMsg msg;
        ASSERT_TRUE(reader.Fetch(uids->front(), TOrnIMAP::TPart::Whole, 0, msg));
        reader.Logout();
    }
    // Another mail program marks alice's seen messages unread again, as a
    // maildir client does: in the file names.
    static void MarkAllUnreadElsewhere()
    {
        int renamed = 0;
        for (const auto& f : std::filesystem::directory_iterator(server_->Maildir("alice") + "/cur")) {
            const std::string name = f.path().filename().string();
            const std::size_t info = name.find(":2,");
            if (info == std::string::npos || name.find('S', info) == std::string::npos)
                continue;
            std::string flags = name.substr(info + 3);
            flags.erase(flags.find('S'), 1);
            std::filesystem::rename(f.path(), f.path().parent_path() / (name.substr(0, info + 3) + flags));
            ++renamed;
        }
        ASSERT_GT(renamed, 0);
    }

    static TestPki* pki_;
    static DovecotServer* server_;
    TempDir dir;
    WatcherState state;
    Settings settings;
    SharedLists lists;
    FakeCheckHost host;
    MailSessions mail;
    CheckCycle cycle{state, settings, lists.AccountList, mail, host};
};

TestPki* ImapCheckCycle::pki_ = nullptr;
DovecotServer* ImapCheckCycle::server_ = nullptr;

} // namespace

// The count is the unseen mail; only a delivery since the last look is new
// mail (sound, notification, the window shown), never a count that moves
// because mail was read or marked unread elsewhere; nor old mail after a
// restart, nor mail of a folder whose UIDVALIDITY changed.
TEST_F(ImapCheckCycle, UnseenCountWithNewMailOnlyForDeliveries)
{
    AddImap("imap", "alice", server_->ImapPort());
    cycle.ConnectLine();
    host.visible = false;
    const struct Step {
        const char* what;
        std::function<void()> before;
        int count;
        bool news;
    } steps[] = {
        {"first look: nothing is new", [] {}, 3, false},
        {"read elsewhere", [] { ReadOneElsewhere(); }, 2, false},
        {"marked unread elsewhere", [] { MarkAllUnreadElsewhere(); }, 3, false},
        {"delivered", [] { server_->Deliver("alice", Message(4)); }, 4, true},
        {"nothing changed", [] {}, 4, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.before();
        Tick(cycle);
        EXPECT_EQ(state.Line.StatusText, "imap " + std::to_string(s.count) + " 封信    ");
        EXPECT_EQ(host.lastCount, std::to_string(s.count));
        EXPECT_EQ(Acc(0).last_count, s.count);
        EXPECT_EQ(host.sounds.size(), s.news ? 1u : 0u);
        EXPECT_EQ(host.notes, s.news ? (Notes{{"1 封新郵件", "imap"}}) : Notes{});
        EXPECT_EQ(host.shows, s.news ? 1 : 0);
        host.visible = false;
    }
    // A check only looks: the mail stays unseen on the server.
    EXPECT_EQ(server_->Messages("alice").size(), 4u);

    // A restart reads MailSeen.ini: old mail stays old, a delivery is new.
    FakeCheckHost host2;
    CheckCycle restarted(state, settings, lists.AccountList, mail, host2);
    restarted.SeenMail.RememberIn(dir.Path());
    restarted.ConnectLine();
    restarted.TimerTimer();
    EXPECT_TRUE(host2.notes.empty());
    EXPECT_TRUE(host2.sounds.empty());
    server_->Deliver("alice", Message(5));
    restarted.TimerTimer();
    EXPECT_EQ(host2.notes, (Notes{{"1 封新郵件", "imap"}}));

    // The folder was made anew (another UIDVALIDITY): its UIDs name other
    // messages now, so none of them is new.
    const std::string file = dir.Path() + "/MailSeen.ini";
    std::string text = mirla::test::ReadFile(file);
    const std::regex validity("uidvalidity = (\\d+)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, validity)) << text;
    const std::string real = m[1];
    text = std::regex_replace(text, validity, "uidvalidity = 12345");
    text = std::regex_replace(text, std::regex("uidnext = \\d+"), "uidnext = 1");
    mirla::test::WriteFile(file, text);
    FakeCheckHost host3;
    CheckCycle third(state, settings, lists.AccountList, mail, host3);
    third.SeenMail.RememberIn(dir.Path());
    third.ConnectLine();
    server_->Deliver("alice", Message(6));
    third.TimerTimer();
    EXPECT_EQ(state.Line.StatusText, "imap 6 封信    ");
    EXPECT_TRUE(host3.notes.empty());
    EXPECT_TRUE(host3.sounds.empty());
    EXPECT_NE(mirla::test::ReadFile(file).find("[alice@127.0.0.1:" + std::to_string(server_->ImapPort()) +
                                               "/INBOX]\r\ncount = 6\r\nuidvalidity = " + real + "\r\n"),
              std::string::npos);
}

// The account's security is the session's: implicit TLS, STARTTLS (also
// from an address that may not log in in plain text, with the pinned
// certificate), and failures told as a POP3 check's are.
TEST_F(ImapCheckCycle, TlsAndStartTlsChecksAndTheirFailures)
{
    const std::string pin = mirla::test::Fingerprint(pki_->Local(), false);
    struct Case {
        const char* name;
        std::string security;
        int port;
        std::string host;
        std::string pin;
        std::string password;
        FailureKind failure;
    };
    const Case cases[] = {
        {"tls", "tls", server_->ImapTlsPort(), "127.0.0.1", "", "alice-pw", FailureKind::None},
        {"starttls", "starttls", server_->ImapPort(), "127.0.0.1", "", "alice-pw", FailureKind::None},
        {"pinned", "starttls", server_->ImapPort(), "127.0.0.3", pin, "alice-pw", FailureKind::None},
        {"untrusted", "tls", server_->ImapTlsPort(), "127.0.0.3", "", "alice-pw", FailureKind::Untrusted},
        {"wrongpw", "tls", server_->ImapTlsPort(), "127.0.0.1", "", "not-hers", FailureKind::WrongLogin},
        {"dead", "tls", mirla::test::FreeLoopbackPort(), "127.0.0.1", "", "alice-pw", FailureKind::Refused},
    };
    for (const Case& c : cases) {
        AddImap(c.name, "alice", c.port, c.security, c.host);
        Acc(lists.AccountList.Count() - 1).cert_sha256 = c.pin;
        Acc(lists.AccountList.Count() - 1).password = c.password;
    }
    cycle.ConnectLine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tick(cycle);
        EXPECT_EQ(state.CurAccount, &c - cases);
        EXPECT_EQ(cycle.LastFailure().kind, c.failure) << cycle.LastFailure().WithDetail();
        if (c.failure == FailureKind::None)
            EXPECT_EQ(state.Line.StatusText, std::string(c.name) + " 3 封信    ");
        else
            EXPECT_EQ(state.Line.StatusText, "-Err : " + std::string(c.name) + " " + cycle.LastFailure().Words());
    }
}

// A pass sums IMAP folders' unseen mail with POP3 counts; its sound and
// notification come from mail delivered to the folder, not from its count.
TEST_F(ImapCheckCycle, CheckAllSumsImapWithPop3)
{
    settings.checkall = true;
    lists.AccountList.Append("pop", mirla::test::LoopbackAccount("pop", "bob", "bob-pw", server_->Port()));
    AddImap("imap", "alice", server_->ImapPort());
    server_->Deliver("bob", Message(7));
    cycle.ConnectLine();
    const struct Step {
        const char* what;
        std::function<void()> before;
        int total;
        bool sound;
        Notes notes;
    } steps[] = {
        {"first pass", [] {}, 4, true, {}},
        {"unchanged", [] {}, 4, false, {}},
        {"read elsewhere", [] { ReadOneElsewhere(); }, 3, false, {}},
        {"marked unread elsewhere", [] { MarkAllUnreadElsewhere(); }, 4, false, {}},
        {"delivered", [] { server_->Deliver("alice", Message(8)); }, 5, true, {{"1 封新郵件", "imap"}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.before();
        Tick(cycle);
        EXPECT_EQ(state.Line.StatusText, "總計  : " + std::to_string(s.total) + " 封郵件 ");
        EXPECT_EQ(host.sounds.size(), s.sound ? 1u : 0u);
        EXPECT_EQ(host.notes, s.notes);
    }
}

// While the viewer holds the account's IMAP session, a check reads what the
// viewer pages over rather than logging in under it.
TEST_F(ImapCheckCycle, CheckWhileTheViewerHoldsTheSessionFoldsIntoIt)
{
    AddImap("imap", "alice", server_->ImapPort());
    std::atomic<int> connects{0};
    mail.MakeImapClient = [&connects] {
        auto imap = std::make_shared<TOrnIMAP>();
        imap->OnConnect = [&connects](MailConnection&) { ++connects; };
        return imap;
    };
    cycle.ConnectLine();
    auto held = std::make_shared<TOrnIMAP>();
    ASSERT_TRUE(MailSessions::UseAccount(*held, Acc(0)));
    held->Connect();
    ASSERT_TRUE(held->Login());
    ASSERT_TRUE(held->Select("INBOX", false));
    const std::shared_ptr<MailSessions::Line> line = mail.LineOf(Acc(0));
    line->heldImap = held;
    line->heldImapOpen = {held->Selected()->uidValidity, held->Selected()->uidNext, {1, 3}};
    state.ViewerSession = true;
    state.CurAccount = 0;
    Tick(cycle);
    EXPECT_EQ(state.Line.StatusText, "imap 2 封信    ");
    EXPECT_EQ(connects.load(), 0);
    held->Logout();
}

// The account's idle connection shows a delivery with no tick; a tick while
// it idles only confirms it (no other connection); it follows the account
// list and the connected state.
TEST_F(ImapCheckCycle, PushWatchShowsADeliveryWithoutATimerTick)
{
    mirla::test::PostedResults window;
    MailSessions posted(window.Poster());
    std::atomic<int> clients{0};
    posted.MakeImapClient = [&clients] {
        ++clients;
        return std::make_shared<TOrnIMAP>();
    };
    CheckCycle pushed(state, settings, lists.AccountList, posted, host);
    pushed.SeenMail.RememberIn(dir.Path());
    AddImap("imap", "alice", server_->ImapPort());
    host.visible = false;
    pushed.ConnectLine();
    ASSERT_NE(pushed.WatchOf(0), nullptr);
    ASSERT_TRUE(window.RunUntil([&] { return pushed.WatchOf(0)->Idling(); }, 10s));
    EXPECT_EQ(state.Line.StatusText, "imap 3 封信    ");
    EXPECT_TRUE(host.sounds.empty());

    server_->Deliver("alice", Message(9));
    ASSERT_TRUE(window.RunUntil([&] { return state.Line.StatusText == "imap 4 封信    "; }, 10s))
        << state.Line.StatusText;
    EXPECT_EQ(host.lastCount, "4");
    EXPECT_EQ(host.sounds.size(), 1u);
    EXPECT_EQ(host.notes, (Notes{{"1 封新郵件", "imap"}}));
    EXPECT_EQ(host.shows, 1);

    // The tick confirms what the idle connection showed.
    host.statusPainted.clear();
    pushed.TimerTimer();
    ASSERT_TRUE(window.RunUntil([&] { return !state.Busy; }, 10s));
    EXPECT_EQ(host.statusPainted.back(), "imap 4 封信    ");
    EXPECT_EQ(clients.load(), 1);
    EXPECT_EQ(host.sounds.size(), 1u);

    pushed.DisconnectClick();
    EXPECT_EQ(pushed.WatchOf(0), nullptr);
    pushed.ConnectLine();
    EXPECT_NE(pushed.WatchOf(0), nullptr);
    Acc(0).inactive = true;
    pushed.AccountsChanged();
    EXPECT_EQ(pushed.WatchOf(0), nullptr);
}

// While the viewer reads, the idle connection's news wait (the viewer pages
// by its own count); once it closes, the display shows them.
TEST_F(ImapCheckCycle, WhatTheWatchSawWhileReadingShowsWhenTheViewerCloses)
{
    mirla::test::PostedResults window;
    MailSessions posted(window.Poster());
    CheckCycle pushed(state, settings, lists.AccountList, posted, host);
    pushed.SeenMail.RememberIn(dir.Path());
    AddImap("imap", "alice", server_->ImapPort());
    host.visible = false;
    pushed.ConnectLine();
    ASSERT_NE(pushed.WatchOf(0), nullptr);
    ASSERT_TRUE(window.RunUntil([&] { return pushed.WatchOf(0)->Idling(); }, 10s));
    ASSERT_EQ(host.lastCount, "3");

    state.ViewerSession = true;
    server_->Deliver("alice", Message(9));
    ASSERT_TRUE(window.RunUntil(
        [&] { return pushed.WatchOf(0)->Last() && pushed.WatchOf(0)->Last()->counted.messages == 4u; }, 10s));
    EXPECT_EQ(host.lastCount, "3");
    EXPECT_TRUE(host.sounds.empty());

    state.ViewerSession = false;
    pushed.ReadingEnded(0);
    EXPECT_EQ(host.lastCount, "4");
    EXPECT_EQ(state.Line.StatusText, "imap 4 封信    ");
    EXPECT_EQ(host.sounds.size(), 1u);
}
