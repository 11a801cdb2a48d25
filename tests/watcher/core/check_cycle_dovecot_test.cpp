#include "config/Settings.h"
#include "config/StringLists.h"
#include "FakeCheckHost.h"
#include "mail/OrnPOP3.h"
#include "DelayRelay.h"
#include "PostedResults.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "WaitUntil.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/MailSessions.h"
#include "watcher/core/ViewerMailbox.h"
#include "watcher/core/MailClientCommand.h"
#include "watcher/core/WatcherState.h"

#include <gtest/gtest.h>

using mirla::test::DovecotServer;
using mirla::test::FreeLoopbackPort;
using mirla::test::WaitUntil;

namespace {

std::string Message(int i)
{
    return "From: sender@example.org\r\nTo: alice@example.org\r\nSubject: note " + std::to_string(i) +
           "\r\n\r\nBody " + std::to_string(i) + "\r\n";
}

class CheckCycleDovecot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new DovecotServer({{"alice", "alice-pw"}, {"bob", "bob-pw"}, {"carol", "carol-pw"}});
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        for (const char* user : {"alice", "bob", "carol"})
            server_->Clear(user);
        for (int i = 1; i <= 3; ++i)
            server_->Deliver("alice", Message(i));
        const int port = server_->Port();
        auto& list = lists.AccountList;
        list.Append("mail", mirla::test::LoopbackAccount("mail", "alice", "alice-pw", port));
        list.Append("empty", mirla::test::LoopbackAccount("empty", "bob", "bob-pw", port));
        list.Append("wrongpw", mirla::test::LoopbackAccount("wrongpw", "carol", "not-her-password", port));
        list.Append("inactive", mirla::test::LoopbackAccount("inactive", "alice", "alice-pw", port, true));
        list.Append("deadport", mirla::test::LoopbackAccount("deadport", "alice", "alice-pw", FreeLoopbackPort()));
        cycle.PopErrorShown = [this] { errors.push_back(state.Line.StatusText); };
        settings.autocheck = true;
        settings.playsnd = true;
        settings.wavsnd = "/usr/share/sounds/mirla-test.wav";
        cycle.ConnectLine();
    }

    static DovecotServer* server_;
    WatcherState state;
    Settings settings;
    SharedLists lists;
    FakeCheckHost host;
    MailSessions mail;
    CheckCycle cycle{state, settings, lists.AccountList, mail, host};
    std::vector<std::string> errors;
};

DovecotServer* CheckCycleDovecot::server_ = nullptr;

} // namespace

TEST_F(CheckCycleDovecot, TicksCheckEachActiveAccountWithItsOwnResult)
{
    struct Expect {
        int account;
        std::string status;
        int lastCount;
        bool sound;
    };
    const Expect expected[] = {
        {0, "mail 3 封信    ", 3, true},
        {1, "empty 沒信 ", 0, false},
        {2, "-Err : wrongpw 伺服器拒絕了帳號或密碼", -1, false},
        {4, "-Err : deadport 伺服器拒絕連線", -1, false},
        {0, "mail 3 封信    ", 3, false}, // same count as before: no sound
    };
    for (const Expect& e : expected) {
        host.sounds.clear();
        cycle.TimerTimer();
        SCOPED_TRACE(e.status);
        EXPECT_EQ(state.CurAccount, e.account);
        EXPECT_EQ(state.Line.StatusText, e.status);
        EXPECT_EQ(host.tip, "Mirla - " + e.status);
        EXPECT_EQ(lists.AccountList.ObjectAt(e.account)->last_count, e.lastCount);
        EXPECT_EQ(host.sounds.size(), e.sound ? 1u : 0u);
        EXPECT_FALSE(state.Busy);
    }
    // Dovecot's refusal reached the error event with the account's name.
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(std::find_if(host.statusPainted.begin(), host.statusPainted.end(),
                           [](const std::string& s) { return s.rfind("wrongpw -ERR ", 0) == 0; }),
              host.statusPainted.end());
    EXPECT_EQ(lists.AccountList.ObjectAt(3)->last_count, -2);

    const auto menu = cycle.AccountMenu();
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu[0].caption, "( 3 )  mail");
    EXPECT_TRUE(menu[0].checked);
    EXPECT_TRUE(menu[0].isDefault);
    EXPECT_EQ(menu[1].caption, "( 0 )  empty");
    EXPECT_TRUE(menu[1].checked);
    EXPECT_EQ(menu[2].caption, "( x )  wrongpw");
    EXPECT_FALSE(menu[2].checked);
    EXPECT_EQ(menu[3].caption, "( x )  deadport");
    EXPECT_EQ(menu[3].tag, 4);

    // New mail arrives: the next check of that account sounds.
    server_->Deliver("alice", Message(4));
    host.sounds.clear();
    cycle.MnuClick(0);
    EXPECT_EQ(state.Line.StatusText, "mail 4 封信    ");
    EXPECT_EQ(host.sounds.size(), 1u);
    // The check left the mail on the server.
    EXPECT_EQ(server_->Messages("alice").size(), 4u);
}

TEST_F(CheckCycleDovecot, CheckAllTickAddsUpTheMailboxes)
{
    settings.checkall = true;
    server_->Deliver("bob", Message(9));
    host.visible = false;
    cycle.TimerTimer();
    EXPECT_EQ(state.Line.StatusText, "總計  : 4 封郵件 ");
    EXPECT_EQ(host.lastCount, "4");
    EXPECT_EQ(host.sounds.size(), 1u);
    EXPECT_EQ(host.shows, 1);
    EXPECT_TRUE(host.flagMail);
    EXPECT_EQ(host.tray, TrayPicture::QoGotMail);
    const int expected[] = {3, 1, -1, -2, -1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lists.AccountList.ObjectAt(i)->last_count, expected[i]) << i;

    // Nothing new: the next tick is silent.
    cycle.TimerTimer();
    EXPECT_EQ(host.sounds.size(), 1u);
    EXPECT_EQ(state.PrevTotal, 4);
}

TEST_F(CheckCycleDovecot, MailProgramWithResetMakesTheWaitingMailSoundAgain)
{
    settings.reset = true;
    settings.run_my_client = true;
    settings.my_mail_client = "/usr/bin/mailer,-compose";
    cycle.MnuClick(0);
    ASSERT_EQ(state.Line.StatusText, "mail 3 封信    ");
    ASSERT_EQ(host.sounds.size(), 1u);

    MailClientCommand(state, settings, lists.AccountList, host).MAILClick();
    EXPECT_EQ(host.started, (std::vector<std::vector<std::string>>{{"/usr/bin/mailer", "-compose"}}));
    EXPECT_EQ(state.Line.StatusText, "mail empty");
    EXPECT_EQ(host.lastCount, "0");
    EXPECT_FALSE(host.flagMail);

    // The three messages are still on the server: the next check sounds.
    host.sounds.clear();
    cycle.MnuClick(0);
    EXPECT_EQ(state.Line.StatusText, "mail 3 封信    ");
    EXPECT_EQ(host.sounds.size(), 1u);
    EXPECT_EQ(server_->Messages("alice").size(), 3u);
}

// New mail by Dovecot's UIDLs, remembered in the settings folder: a restart
// on the same mailbox announces nothing; a delivery announces one, also when
// a deletion keeps the count.
TEST_F(CheckCycleDovecot, RestartAnnouncesNothingOldAndADeliveryOne)
{
    using Notes = std::vector<std::pair<std::string, std::string>>;
    mirla::test::TempDir dir;
    settings.notify = true;
    cycle.SeenMail.RememberIn(dir.Path());
    cycle.MnuClick(0);
    EXPECT_TRUE(host.notes.empty());

    {
        FakeCheckHost host2;
        CheckCycle restarted(state, settings, lists.AccountList, mail, host2);
        restarted.SeenMail.RememberIn(dir.Path());
        restarted.ConnectLine();
        restarted.MnuClick(0);
        EXPECT_EQ(state.Line.StatusText, "mail 3 封信    ");
        EXPECT_TRUE(host2.notes.empty());

        server_->Deliver("alice", Message(4));
        restarted.MnuClick(0);
        EXPECT_EQ(host2.notes, (Notes{{"1 封新郵件", "mail"}}));
        EXPECT_EQ(restarted.LastAnnouncement().mail.newest, 4u);
    }

    // Another restart: the oldest message goes, one comes; still four.
    FakeCheckHost host3;
    CheckCycle third(state, settings, lists.AccountList, mail, host3);
    third.SeenMail.RememberIn(dir.Path());
    third.ConnectLine();
    TOrnPOP other;
    other.Host = "127.0.0.1";
    other.Port = std::to_string(server_->Port());
    other.UserId = "alice";
    other.UserPasswd = "alice-pw";
    other.TimeOut = 10000;
    other.Connect();
    ASSERT_TRUE(other.Login());
    other.Delete(1);
    other.Quit();
    // QUIT's reply is not read: the server removes the message a moment later.
    ASSERT_TRUE(WaitUntil([&] { return server_->Messages("alice").size() == 3; }, 5000, 25))
        << server_->Messages("alice").size();
    server_->Deliver("alice", Message(5));
    third.MnuClick(0);
    EXPECT_EQ(state.Line.StatusText, "mail 4 封信    ");
    EXPECT_EQ(host3.notes, (Notes{{"1 封新郵件", "mail"}}));
    EXPECT_EQ(third.LastAnnouncement().mail.newest, 4u);
    EXPECT_FALSE(third.LastAnnouncement().mail.newestUidl.empty());
}

// Check-all as the window runs it: every account's network work on its own
// line, several at once, over a link with real round trips; the results in
// the accounts' order with the texts a one-by-one pass shows, a failure in
// the middle changing none of the others.
TEST_F(CheckCycleDovecot, CheckAllChecksAtOnceAndShowsTheResultsInTheAccountsOrder)
{
    mirla::test::DelayRelay relay(MIRLA_RELAY, server_->Port(), 50);
    for (const char* user : {"dave", "erin", "frank"})
        server_->AddUser({user, std::string(user) + "-pw"});
    server_->Clear("bob");
    for (const char* user : {"dave", "erin", "frank"})
        server_->Clear(user);
    server_->Deliver("dave", Message(1));
    server_->Deliver("frank", Message(1));
    server_->Deliver("frank", Message(2));
    mirla::test::PostedResults window;
    MailSessions threaded(window.Poster());
    SharedLists six;
    const int port = relay.Port();
    six.AccountList.Append("a", mirla::test::LoopbackAccount("a", "alice", "alice-pw", port));
    six.AccountList.Append("b", mirla::test::LoopbackAccount("b", "bob", "bob-pw", port));
    six.AccountList.Append("c", mirla::test::LoopbackAccount("c", "carol", "not-her-password", port));
    six.AccountList.Append("d", mirla::test::LoopbackAccount("d", "dave", "dave-pw", port));
    six.AccountList.Append("e", mirla::test::LoopbackAccount("e", "erin", "erin-pw", port));
    six.AccountList.Append("f", mirla::test::LoopbackAccount("f", "frank", "frank-pw", port));
    WatcherState passState;
    FakeCheckHost passHost;
    settings.checkall = true;
    settings.timeout = 10000;
    CheckCycle pass(passState, settings, six.AccountList, threaded, passHost);
    std::vector<int> checked;
    pass.AccountChecked = [&](int account, bool) { checked.push_back(account); };
    pass.ConnectLine();
    passHost.statusPainted.clear();

    pass.TimerTimer();
    EXPECT_TRUE(passState.Busy);  // the tick returned before the network answered
    ASSERT_TRUE(window.RunUntil([&] { return !passState.Busy; }, std::chrono::seconds(60)));

    const std::vector<std::string> expected = {
        "檢查中   a", "a 3 封信    ",
        "檢查中   b", "b 沒信 ",
        "檢查中   c", "c -ERR [AUTH] Authentication failed.", "-Err : c 伺服器拒絕了帳號或密碼",
        "檢查中   d", "d 1 封信   ",
        "檢查中   e", "e 沒信 ",
        "檢查中   f", "f 2 封信    ",
        "總計  : 6 封郵件 ",
    };
    EXPECT_EQ(passHost.statusPainted, expected);
    EXPECT_EQ(checked, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    const int counts[] = {3, 0, -1, 1, 0, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(six.AccountList.ObjectAt(i)->last_count, counts[i]) << i;
    EXPECT_EQ(passHost.lastCount, "6");
    // Several connections were open at once (the relay closes its side of
    // each a delay later, so its count is no measure of the bound).
    EXPECT_GE(relay.MostAtOnce(), 3);
}

// A check tick that arrives while the viewer reads the same mailbox: it
// waits behind the viewer's work on the mailbox's line and takes the count of
// the viewer's session; the server sees one login, and the check's result
// comes after the viewer's.
TEST_F(CheckCycleDovecot, ATickWhileTheViewerReadsFoldsIntoItsSessionAfterItsWork)
{
    auto logins = [] {
        const std::string log = server_->Log();
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find("Login: user=<alice>", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    mirla::test::PostedResults window;
    MailSessions threaded(window.Poster());
    WatcherState readState;
    FakeCheckHost readHost;
    CheckCycle checks(readState, settings, lists.AccountList, threaded, readHost);
    checks.ConnectLine();
    std::vector<std::string> order;
    checks.AccountChecked = [&](int, bool) { order.push_back("check"); };
    const std::size_t before = logins();

    ViewerMailbox viewer(threaded, *lists.AccountList.ObjectAt(0), threaded.Post(),
                         [](const std::string&, const std::string&) {});
    bool opened = false;
    viewer.Open(10000, std::nullopt, [&](ViewerMailbox::Opened o) {
        opened = true;
        EXPECT_EQ(o.count.messages, 3u);
    });
    ASSERT_TRUE(window.RunUntil([&] { return opened; }, std::chrono::seconds(20)));
    readState.CurAccount = 0;
    readState.NbMsg = 3;
    readState.ViewerSession = true;

    // The viewer's fetch, then the tick, both while the window is busy.
    TOrnMsg like;
    viewer.Fetch(2, ViewerMailbox::Part::Whole, 0, like, [](int, long) {},
                 [&](ViewerMailbox::Fetched f) { order.push_back(f.ok ? "viewer" : "viewer failed"); });
    checks.TimerTimer();
    ASSERT_TRUE(window.RunUntil([&] { return order.size() == 2 && !readState.Busy; }, std::chrono::seconds(20)));
    EXPECT_EQ(order, (std::vector<std::string>{"viewer", "check"}));
    EXPECT_EQ(readState.Line.StatusText, "mail 3 封信    ");
    EXPECT_EQ(readState.CurAccount, 0);
    viewer.Quit();
    threaded.WaitIdle(std::chrono::seconds(10));
    EXPECT_EQ(logins() - before, 1u);
}
