#include "config/Settings.h"
#include "config/StringLists.h"
#include "FakeCheckHost.h"
#include "FakeSocket.h"
#include "Pop3Conversation.h"
#include "PostedResults.h"
#include "mail/OrnPOP3.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/CheckTexts.h"
#include "watcher/core/MailSessions.h"
#include "watcher/core/MailboxCount.h"
#include "watcher/core/WatcherState.h"

#include <gtest/gtest.h>

using mirla::test::TempDir;

#include <algorithm>
#include <functional>

namespace {

using mirla::test::pop3::CountListed;
using mirla::test::pop3::Greet;
using mirla::test::pop3::LogIn;

// One check's session finding `count` messages (see pop3::Count).
void ServeCount(FakeSocket& s, int count) { mirla::test::pop3::Count(s, count); }
// As ServeCount, then the UIDL listing of these ids.
void ServeListed(FakeSocket& s, const std::vector<std::string>& ids) { CountListed(s, ids); }
// As ServeCount, from a server without UIDL.
void ServeUnlisted(FakeSocket& s, int count)
{
    ServeCount(s, count);
    if (count > 0)
        s.Serve("-ERR unknown command\r\n");
}
void ServeBadPassword(FakeSocket& s) { Greet(s).Serve("+OK\r\n").Serve("-ERR [AUTH] Authentication failed.\r\n"); }
void ServeStatRefused(FakeSocket& s) { LogIn(s).Serve("-ERR mailbox locked\r\n"); }
void ServeCloseAfterPass(FakeSocket& s) { LogIn(s).ServeClose(); }
void ServeCloseDuringStat(FakeSocket& s) { LogIn(s).Serve("+OK 3").ServeClose(); }
// The STAT reply arrives in two pieces, as on a slow link.
void ServeSplitStat(FakeSocket& s)
{
    LogIn(s).Serve("+OK 3 ").Serve("3000\r\n").Serve("-ERR LAST not supported\r\n");
}

class CheckCycleFake : public ::testing::Test {
protected:
    CheckCycleFake()
    {
        mail.MakeClient = client.Lender();
        cycle = std::make_unique<CheckCycle>(state, settings, lists.AccountList, mail, host);
        settings.autocheck = true;
        settings.minutes = 3;
    }
    void Add(const std::string& name, bool inactive = false)
    {
        lists.AccountList.Append(name, mirla::test::LoopbackAccount(name, name, "pw", 110, inactive));
    }
    TPOPAcc& Acc(int i) { return *lists.AccountList.ObjectAt(i); }

    WatcherState state;
    Settings settings;
    SharedLists lists;
    FakeCheckHost host;
    mirla::test::pop3::ScriptedClient client;
    FakeSocket* socket = client.fake;
    std::unique_ptr<TOrnPOP>& pop = client.pop;
    MailSessions mail;
    std::unique_ptr<CheckCycle> cycle;
};

} // namespace

TEST_F(CheckCycleFake, ResultOfOneCheckBecomesStatusTrayCounterAndLastCount)
{
    enum Outcome {
        Count0, Count1, Count2, Count12, Count70000, SplitStat,
        BadPassword, Unreachable, StatRefused, ClosedAfterPass, ClosedDuringStat
    };
    struct Case {
        Outcome outcome;
        std::string status;
        std::string count;
        int lastCount;
        bool mail;
    };
    const Case cases[] = {
        {Count0, "box 沒信 ", "0", 0, false},
        {Count1, "box 1 封信   ", "1", 1, true},
        {Count2, "box 2 封信    ", "2", 2, true},
        {Count12, "box 12 封信    ", "12", 12, true},
        // A failure says why, after the account's name.
        {BadPassword, "-Err : box 伺服器拒絕了帳號或密碼", "0", -1, false},
        {Unreachable, "-Err : box 伺服器拒絕連線", "0", -1, false},
        {Count70000, "box 70000 封信    ", "70000", 70000, true},  // no 16-bit wrap
        {SplitStat, "box 3 封信    ", "3", 3, true},
        // A count the server did not give is a failed check, never "no mail".
        {StatRefused, "-Err : box 信箱正被另一個程式使用 (已鎖定)", "0", -1, false},
        {ClosedAfterPass, "-Err : box 伺服器中斷了連線", "0", -1, false},
        {ClosedDuringStat, "-Err : box 伺服器中斷了連線", "0", -1, false},
    };
    Add("box");
    cycle->ConnectLine();
    for (const Case& c : cases) {
        switch (c.outcome) {
        case Count0: ServeCount(*socket, 0); break;
        case Count1: ServeCount(*socket, 1); break;
        case Count2: ServeCount(*socket, 2); break;
        case Count12: ServeCount(*socket, 12); break;
        case BadPassword: ServeBadPassword(*socket); break;
        case Unreachable: socket->failOpen = 111; break;
        case Count70000: ServeCount(*socket, 70000); break;
        case SplitStat: ServeSplitStat(*socket); break;
        case StatRefused: ServeStatRefused(*socket); break;
        case ClosedAfterPass: ServeCloseAfterPass(*socket); break;
        case ClosedDuringStat: ServeCloseDuringStat(*socket); break;
        }
        host.statusPainted.clear();
        cycle->TimerTimer();
        SCOPED_TRACE(c.status);
        ASSERT_FALSE(host.statusPainted.empty());
        EXPECT_EQ(host.statusPainted.front(), "檢查中   box");
        EXPECT_EQ(state.Line.StatusText, c.status);
        EXPECT_EQ(host.lastStatus, c.status);
        EXPECT_EQ(host.tip, "Mirla - " + c.status);
        EXPECT_EQ(host.lastCount, c.count);
        EXPECT_EQ(Acc(0).last_count, c.lastCount);
        EXPECT_EQ(host.flagMail, c.mail);
        EXPECT_EQ(host.tray, c.mail ? TrayPicture::QoGotMail : TrayPicture::QoCon);
        EXPECT_FALSE(state.Busy);
        EXPECT_EQ(socket->Pending(), 0u);
    }
    // The session of a successful check ends with QUIT; passwords go as PASS.
    const auto commands = socket->Commands();
    EXPECT_EQ(commands.front(), "USER box\r\n");
    EXPECT_EQ(commands[1], "PASS pw\r\n");
    EXPECT_EQ(commands[4], "QUIT\r\n");
}

TEST_F(CheckCycleFake, FirstTickChecksTheFirstAccountHoweverLongTheList)
{
    for (int i = 0; i < 1001; ++i)
        Add("a" + std::to_string(i), i != 0 && i != 1000);
    cycle->ConnectLine();
    ServeCount(*socket, 0);
    cycle->TimerTimer();
    EXPECT_EQ(state.CurAccount, 0);
    ServeCount(*socket, 0);
    cycle->TimerTimer();
    EXPECT_EQ(state.CurAccount, 1000);
}

TEST_F(CheckCycleFake, TicksGoRoundTheActiveAccountsSkippingInactiveOnes)
{
    Add("one");
    Add("two", true);
    Add("three");
    cycle->ConnectLine();
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        ServeCount(*socket, 0);
        cycle->TimerTimer();
        order.push_back(state.CurAccount);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 2, 0, 2, 0}));
    EXPECT_EQ(Acc(1).last_count, -2);
}

TEST_F(CheckCycleFake, SoundPlaysWhenTheCountRoseSinceTheAccountsLastCheck)
{
    settings.playsnd = true;
    settings.wavsnd = "/sounds/new.wav";
    Add("box");
    cycle->ConnectLine();
    const struct {
        int count;
        bool sound;
    } steps[] = {{3, true}, {3, false}, {4, true}, {2, false}, {0, false}, {1, true}};
    for (const auto& s : steps) {
        host.sounds.clear();
        ServeCount(*socket, s.count);
        cycle->TimerTimer();
        EXPECT_EQ(host.sounds, s.sound ? std::vector<std::string>{"/sounds/new.wav"} : std::vector<std::string>{})
            << "count " << s.count;
    }
    // After a disconnect and a new connect every account counts as unchecked.
    ServeCount(*socket, 1);
    cycle->TimerTimer(); // 1 again: no sound
    cycle->DisconnectClick();
    EXPECT_EQ(Acc(0).last_count, -2);
    EXPECT_EQ(state.Line.StatusText, "Disconnected");
    EXPECT_EQ(host.lastCount, "0");
    EXPECT_FALSE(host.online);
    EXPECT_FALSE(host.checkTimer);
    cycle->ConnectLine();
    host.sounds.clear();
    ServeCount(*socket, 1);
    cycle->TimerTimer();
    EXPECT_EQ(host.sounds.size(), 1u);

    // No sound without playsnd or without a file.
    for (auto [play, file] : {std::pair{false, "/sounds/new.wav"}, std::pair{true, ""}}) {
        settings.playsnd = play;
        settings.wavsnd = file;
        cycle->DisconnectClick();
        cycle->ConnectLine();
        host.sounds.clear();
        ServeCount(*socket, 5);
        cycle->TimerTimer();
        EXPECT_TRUE(host.sounds.empty());
    }
}

// The notification counts the mail that came since the mailbox's last
// check: by the server's ids where it lists them (a deletion and an arrival
// are still one new message), else by the count; a mailbox seen for the
// first time announces nothing. The sound keeps its own rule.
TEST_F(CheckCycleFake, NotificationCountsOnlyMailNewSinceTheLastCheck)
{
    settings.notify = true;
    settings.playsnd = true;
    settings.wavsnd = "new.wav";
    Add("box");
    cycle->ConnectLine();
    using Ids = std::vector<std::string>;
    const struct {
        Ids ids;       // listed by UIDL
        int unlisted;  // else: UIDL refused, this count
        int fresh;     // the notification's count, 0 = none
        std::uint32_t newest;
        std::string newestId;
        bool sound;
    } steps[] = {
        {{"a", "b", "c"}, 0, 0, 0, "", true},             // first sight: nothing is new
        {{"a", "b", "c"}, 0, 0, 0, "", false},
        {{"a", "b", "c", "d"}, 0, 1, 4, "d", true},
        {{"b", "c", "d", "e"}, 0, 1, 4, "e", false},      // one gone, one come
        {{"b", "d", "e", "f", "g"}, 0, 2, 5, "g", true},
        {{}, 5, 0, 0, "", false},                         // no ids: by the count
        {{}, 7, 2, 7, "", true},
        {{"b", "d", "e", "f", "g", "h", "i", "j"}, 0, 1, 8, "j", true},
        {{}, 0, 0, 0, "", false},                         // emptied
        {{"k"}, 0, 1, 1, "k", true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.ids.empty() ? std::to_string(s.unlisted) : s.ids.back());
        host.notes.clear();
        host.sounds.clear();
        if (s.ids.empty())
            ServeUnlisted(*socket, s.unlisted);
        else
            ServeListed(*socket, s.ids);
        cycle->TimerTimer();
        EXPECT_EQ(socket->Pending(), 0u);
        using Notes = std::vector<std::pair<std::string, std::string>>;
        const Notes expected = s.fresh ? Notes{{std::to_string(s.fresh) + " 封新郵件", "box"}} : Notes{};
        EXPECT_EQ(host.notes, expected);
        EXPECT_EQ(host.sounds.size(), s.sound ? 1u : 0u);
        if (s.fresh) {
            EXPECT_EQ(cycle->LastAnnouncement().account, 0);
            EXPECT_EQ(cycle->LastAnnouncement().mail.newest, s.newest);
            EXPECT_EQ(cycle->LastAnnouncement().mail.newestUidl, s.newestId);
        }
    }
    // A failed check changes nothing of what was seen.
    host.notes.clear();
    ServeBadPassword(*socket);
    cycle->TimerTimer();
    ServeListed(*socket, {"k"});
    cycle->TimerTimer();
    EXPECT_TRUE(host.notes.empty());
}

// "pop3_count = unseen": the count is the mail whose id the previous check
// had not listed, so a box that keeps its mail shows what is new; the ids
// are listed with notifications off too, and kept across a restart.
TEST_F(CheckCycleFake, CountingNewOnlyShowsMailTheLastCheckHadNotSeen)
{
    TempDir dir;
    settings.notify = false;
    settings.playsnd = true;
    settings.wavsnd = "new.wav";
    Add("box");
    Acc(0).pop3_count = "unseen";
    cycle->SeenMail.RememberIn(dir.Path());
    cycle->ConnectLine();
    using Ids = std::vector<std::string>;
    const struct {
        Ids ids;
        int unlisted;  // when ids is empty: UIDL refused, this count
        int shown;
        bool sound;
    } steps[] = {
        {{"a", "b", "c"}, 0, 0, false},  // first sight: all of it was there before
        {{"a", "b", "c"}, 0, 0, false},
        {{"a", "b", "c", "d"}, 0, 1, true},
        {{"a", "b", "c", "d"}, 0, 0, false},
        {{"b", "c", "d", "e", "f"}, 0, 2, true},  // one gone, two come
        {{}, 7, 2, false},                     // no ids: by the count
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.ids.empty() ? std::to_string(s.unlisted) : s.ids.back());
        host.sounds.clear();
        if (s.ids.empty())
            ServeUnlisted(*socket, s.unlisted);
        else
            ServeListed(*socket, s.ids);
        cycle->TimerTimer();
        EXPECT_EQ(socket->Pending(), 0u);
        EXPECT_EQ(host.lastCount, std::to_string(s.shown));
        EXPECT_EQ(Acc(0).last_count, s.shown);
        EXPECT_EQ(host.sounds.size(), s.sound ? 1u : 0u);
        EXPECT_TRUE(host.notes.empty());
    }
    // After a restart the listing of the last check is still known.
    FakeCheckHost host2;
    CheckCycle restarted(state, settings, lists.AccountList, mail, host2);
    restarted.SeenMail.RememberIn(dir.Path());
    restarted.ConnectLine();
    ServeListed(*socket, {"b", "c", "d", "e", "f", "g", "h"});
    restarted.TimerTimer();
    ServeListed(*socket, {"b", "c", "d", "e", "f", "g", "h", "i"});
    restarted.TimerTimer();
    EXPECT_EQ(host2.lastCount, "1");
    // The Part's count is the default.
    Acc(0).pop3_count.clear();
    ServeCount(*socket, 8);
    restarted.TimerTimer();
    EXPECT_EQ(host2.lastCount, "8");
    EXPECT_EQ(socket->Pending(), 0u);
}

// What was seen survives a restart in MailSeen.ini: the same mailbox
// announces nothing, a new message is one. The file is ours, rewritten only
// when what a mailbox holds changed.
TEST_F(CheckCycleFake, SeenMailIsKeptInTheSettingsFolderAcrossARestart)
{
    TempDir dir;
    const std::string file = dir.Path() + "/MailSeen.ini";
    settings.notify = true;
    Add("box");
    lists.AccountList.Append("web", mirla::test::LoopbackAccount("web", "wu", "pw", 110));
    lists.AccountList.ObjectAt(1)->web = 2;
    cycle->SeenMail.RememberIn(dir.Path());
    cycle->ConnectLine();
    ServeListed(*socket, {"a1", "b2"});
    cycle->TimerTimer();
    host.webCount = 4;
    cycle->TimerTimer();
    EXPECT_TRUE(host.notes.empty());
    const std::string golden = "; Mirla: what each mailbox held at its last check; mail not listed here is\r\n"
                               "; announced as new. Rewritten by Mirla.\r\n"
                               "[box@127.0.0.1:110]\r\ncount = 2\r\nuidl = a1\r\nuidl = b2\r\n"
                               "[web2:wu]\r\ncount = 4\r\n";
    EXPECT_EQ(mirla::test::ReadFile(file), golden);

    // A restart: a new cycle that reads the file.
    FakeCheckHost host2;
    host2.webCount = 5;
    CheckCycle restarted(state, settings, lists.AccountList, mail, host2);
    restarted.SeenMail.RememberIn(dir.Path());
    restarted.ConnectLine();
    ServeListed(*socket, {"a1", "b2"});
    restarted.TimerTimer();
    EXPECT_TRUE(host2.notes.empty());
    restarted.TimerTimer();  // web-mail: by the count
    EXPECT_EQ(host2.notes, (std::vector<std::pair<std::string, std::string>>{{"1 封新郵件", "web"}}));
    ServeListed(*socket, {"a1", "b2", "c3"});
    restarted.TimerTimer();
    ASSERT_EQ(host2.notes.size(), 2u);
    EXPECT_EQ(host2.notes[1], (std::pair<std::string, std::string>{"1 封新郵件", "box"}));
    EXPECT_NE(mirla::test::ReadFile(file).find("uidl = c3\r\n[web2:wu]\r\ncount = 5\r\n"), std::string::npos);

    // A file that lost lines keeps what it still says for sure: ids that do
    // not match their count are dropped for the count.
    mirla::test::WriteFile(file, "[box@127.0.0.1:110]\ncount = 2\nuidl = a1\nuidl = b2\nuidl = c3\ngarbage\n"
                                 "[other@example.org:110]\ncount = x\n");
    FakeCheckHost host3;
    CheckCycle third(state, settings, lists.AccountList, mail, host3);
    third.SeenMail.RememberIn(dir.Path());
    third.ConnectLine();
    ServeListed(*socket, {"a1", "b2", "c3"});
    third.TimerTimer();
    EXPECT_EQ(host3.notes, (std::vector<std::pair<std::string, std::string>>{{"1 封新郵件", "box"}}));
}

TEST_F(CheckCycleFake, CheckAllNotifiesTheSumOfNewMailNamingItsAccounts)
{
    settings.notify = true;
    settings.checkall = true;
    Add("box");
    Add("work");
    cycle->ConnectLine();
    using Ids = std::vector<std::string>;
    using Notes = std::vector<std::pair<std::string, std::string>>;
    const struct {
        Ids box, work;
        Notes notes;
        int newestAccount;
        std::uint32_t newest;
    } passes[] = {
        {{"a"}, {"w1"}, {}, 0, 0},
        {{"a", "b"}, {"w1"}, {{"1 封新郵件", "box"}}, 0, 2},
        {{"a", "b"}, {"w1", "w2", "w3"}, {{"2 封新郵件", "work"}}, 1, 3},
        {{"b", "c"}, {"w1", "w2", "w3", "w4"}, {{"2 封新郵件", "box, work"}}, 1, 4},
        {{"b", "c"}, {"w1", "w2", "w3", "w4"}, {}, 0, 0},
    };
    for (const auto& p : passes) {
        SCOPED_TRACE(p.box.back() + "+" + p.work.back());
        host.notes.clear();
        ServeListed(*socket, p.box);
        ServeListed(*socket, p.work);
        cycle->TimerTimer();
        EXPECT_EQ(host.notes, p.notes);
        if (!p.notes.empty()) {
            EXPECT_EQ(cycle->LastAnnouncement().account, p.newestAccount);
            EXPECT_EQ(cycle->LastAnnouncement().mail.newest, p.newest);
        }
    }
    // The menu's check-all announces what it finds too, with the check-all
    // setting off: what one pass took as seen is not new at the next.
    settings.checkall = false;
    ServeListed(*socket, {"b", "c", "d"});
    ServeListed(*socket, {"w1", "w2", "w3", "w4"});
    host.notes.clear();
    cycle->MnuClick(CheckCycle::CheckAllTag);
    EXPECT_EQ(host.notes, (Notes{{"1 封新郵件", "box"}}));
    EXPECT_TRUE(host.sounds.empty());

    // Off: no listing, and nothing remembered, so that mail that came
    // meanwhile is not announced when it is on again.
    settings.notify = false;
    socket->sent.clear();
    ServeCount(*socket, 9);
    ServeCount(*socket, 9);
    cycle->MnuClick(CheckCycle::CheckAllTag);
    EXPECT_EQ(socket->sent.find("UIDL"), std::string::npos);
    EXPECT_TRUE(cycle->SeenMail.Seen().empty());
    settings.notify = true;
    ServeListed(*socket, {"b", "c", "d", "e"});
    ServeListed(*socket, {"w1", "w2", "w3", "w4", "w5"});
    host.notes.clear();
    cycle->MnuClick(CheckCycle::CheckAllTag);
    EXPECT_TRUE(host.notes.empty());
}

TEST_F(CheckCycleFake, RedrawAfterReadingTakesTheCountLeftAsTheAccountsLastCount)
{
    settings.playsnd = true;
    settings.wavsnd = "new.wav";
    Add("box");
    cycle->ConnectLine();
    ServeCount(*socket, 3);
    cycle->TimerTimer();
    // The viewer deleted two messages and redraws without a check.
    state.NbMsg = 1;
    cycle->CheckAccount(false, settings.checkall);
    EXPECT_EQ(state.Line.StatusText, "box 1 封信   ");
    EXPECT_EQ(Acc(0).last_count, 1);
    EXPECT_EQ(socket->Pending(), 0u);
    // One new message arrives: 2 > 1, the sound plays.
    host.sounds.clear();
    ServeCount(*socket, 2);
    cycle->TimerTimer();
    EXPECT_EQ(host.sounds.size(), 1u);
}

TEST_F(CheckCycleFake, MailShowsTheHiddenWindowAndRemembersItWasHidden)
{
    Add("box");
    cycle->ConnectLine();
    host.visible = false;
    ServeCount(*socket, 2);
    cycle->TimerTimer();
    EXPECT_EQ(host.shows, 1);
    EXPECT_FALSE(state.UserVisible);
    EXPECT_TRUE(host.visible);
    // Already visible: not shown again, and the user meant it visible.
    ServeCount(*socket, 2);
    cycle->TimerTimer();
    EXPECT_EQ(host.shows, 1);
    EXPECT_TRUE(state.UserVisible);
    // No mail: the hidden window stays hidden.
    host.visible = false;
    ServeCount(*socket, 0);
    cycle->TimerTimer();
    EXPECT_EQ(host.shows, 1);
}

TEST_F(CheckCycleFake, CheckAllTickShowsTheTotalAndSoundsOncePerRise)
{
    settings.checkall = true;
    settings.playsnd = true;
    settings.wavsnd = "mail.wav";
    Add("a");
    Add("b");
    cycle->ConnectLine();
    host.visible = false;
    ServeCount(*socket, 2);
    ServeCount(*socket, 0);
    cycle->TimerTimer();
    EXPECT_EQ(state.Line.StatusText, "總計  : 2 封郵件 ");
    EXPECT_EQ(host.lastCount, "2");
    EXPECT_TRUE(host.flagMail); // the empty second account leaves the flag up
    EXPECT_EQ(host.tray, TrayPicture::QoGotMail);
    EXPECT_EQ(host.sounds.size(), 1u);
    EXPECT_EQ(host.shows, 1);
    EXPECT_EQ(state.PrevTotal, 2);
    EXPECT_EQ(Acc(0).last_count, 2);
    EXPECT_EQ(Acc(1).last_count, 0);

    // Same total next tick: no sound. A rise: one sound, not one per account.
    ServeCount(*socket, 2);
    ServeCount(*socket, 0);
    cycle->TimerTimer();
    EXPECT_EQ(host.sounds.size(), 1u);
    ServeCount(*socket, 3);
    ServeCount(*socket, 1);
    cycle->TimerTimer();
    EXPECT_EQ(host.sounds.size(), 2u);
    EXPECT_EQ(state.Line.StatusText, "總計  : 4 封郵件 ");

    // All empty: total 0, idle flag and tray.
    ServeCount(*socket, 0);
    ServeCount(*socket, 0);
    cycle->TimerTimer();
    EXPECT_EQ(state.Line.StatusText, "總計  : 0 封郵件 ");
    EXPECT_FALSE(host.flagMail);
    EXPECT_EQ(host.tray, TrayPicture::QoCon);
}

TEST_F(CheckCycleFake, AccountMenuCaptionsChecksAndDefault)
{
    Add("good");
    Add("off", true);
    Add("bad");
    Add("new");
    cycle->ConnectLine();
    ServeCount(*socket, 3);
    cycle->TimerTimer();
    ServeBadPassword(*socket);
    cycle->TimerTimer();

    auto menu = cycle->AccountMenu();
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[0].caption, "( 3 )  good");
    EXPECT_TRUE(menu[0].checked);
    EXPECT_FALSE(menu[0].isDefault);
    EXPECT_EQ(menu[0].tag, 0);
    EXPECT_EQ(menu[1].caption, "( x )  bad");
    EXPECT_FALSE(menu[1].checked);
    EXPECT_TRUE(menu[1].isDefault); // the account checked last
    EXPECT_EQ(menu[1].tag, 2);
    EXPECT_EQ(menu[2].caption, "( ? )  new");
    EXPECT_EQ(menu[2].tag, 3);
    EXPECT_TRUE(menu[3].separator);
    EXPECT_EQ(menu[3].caption, "-");
    EXPECT_EQ(menu[3].tag, 300);
    EXPECT_EQ(menu[4].caption, "檢查所有的帳號    ");
    EXPECT_EQ(menu[4].tag, 320);

    // Offline: captions stay, nothing is checked or bold.
    cycle->DisconnectClick();
    menu = cycle->AccountMenu();
    EXPECT_EQ(menu[0].caption, "( ? )  good");
    for (const auto& e : menu) {
        EXPECT_FALSE(e.checked);
        EXPECT_FALSE(e.isDefault);
    }
}

TEST_F(CheckCycleFake, MenuEntriesCheckOneAccountOrAllOfThem)
{
    settings.playsnd = true;
    settings.wavsnd = "mail.wav";
    Add("a");
    Add("b");
    Add("c");
    cycle->ConnectLine();
    host.visible = false;

    ServeCount(*socket, 4);
    cycle->MnuClick(2);
    EXPECT_EQ(state.CurAccount, 2);
    EXPECT_EQ(state.Line.StatusText, "c 4 封信    ");
    EXPECT_EQ(host.sounds.size(), 1u);
    EXPECT_TRUE(host.checkTimer);

    // Check all with the checkall setting off: totals, no sound, not shown.
    host.visible = false;
    host.shows = 0;
    host.sounds.clear();
    ServeCount(*socket, 1);
    ServeCount(*socket, 0);
    ServeCount(*socket, 5);
    cycle->MnuClick(CheckCycle::CheckAllTag);
    EXPECT_EQ(state.Line.StatusText, "總計 :  6封郵件");
    EXPECT_EQ(host.lastCount, "6");
    EXPECT_TRUE(host.sounds.empty());
    EXPECT_EQ(host.shows, 0);
    EXPECT_FALSE(settings.checkall);
    EXPECT_EQ(state.PrevTotal, 6);

    // With the setting on, a rise sounds once.
    settings.checkall = true;
    ServeCount(*socket, 1);
    ServeCount(*socket, 0);
    ServeCount(*socket, 6);
    cycle->MnuClick(CheckCycle::CheckAllTag);
    EXPECT_EQ(host.sounds.size(), 1u);
    EXPECT_TRUE(settings.checkall);

    // Offline, the menu does nothing.
    cycle->DisconnectClick();
    const auto sends = socket->sends;
    cycle->MnuClick(0);
    EXPECT_EQ(socket->sends, sends);
}

TEST_F(CheckCycleFake, ConnectStepWithAndWithoutActiveAccounts)
{
    Add("off", true);
    cycle->ConnectLine();
    EXPECT_EQ(state.Line.StatusText, "不是有效的帳號 ! 請建立使用一個有效的帳號!    ");
    EXPECT_EQ(state.Line.PendingNotice, state.Line.StatusText);
    EXPECT_TRUE(state.Line.RestartScroll);
    EXPECT_FALSE(host.checkTimer);
    // Check requests check nothing (and never loop looking for an account);
    // the check button says why.
    cycle->TimerTimer();
    state.Line.PendingNotice.clear();
    cycle->RefreshBtnLeftPress();
    EXPECT_EQ(socket->log.size(), 0u);
    EXPECT_EQ(host.lastStatus, "不是有效的帳號 ! 請建立使用一個有效的帳號!    ");
    EXPECT_EQ(state.Line.PendingNotice, host.lastStatus);

    Add("on");
    cycle->ConnectLine();
    EXPECT_EQ(state.Line.StatusText, "Connected");
    EXPECT_EQ(state.Line.PendingNotice, "Connected");
    EXPECT_EQ(host.tip, "Mirla - Connected");
    EXPECT_EQ(state.CurAccount, WatcherState::NoAccount);
    EXPECT_TRUE(host.checkTimer);
    EXPECT_TRUE(host.online);
    EXPECT_EQ(host.lastCount, "0");
    EXPECT_EQ(socket->log.size(), 0u); // connecting checks nothing

    settings.autocheck = false;
    cycle->ConnectLine();
    EXPECT_FALSE(host.checkTimer);
}

TEST_F(CheckCycleFake, ErrorsAndReentryNeverLeaveTheCycleStuck)
{
    Add("box");
    cycle->ConnectLine();

    // The server drops the connection mid-login: the check fails cleanly.
    socket->Serve("+OK ready\r\n").ServeError(104);
    cycle->TimerTimer();
    EXPECT_EQ(state.Line.StatusText, "-Err : box 伺服器中斷了連線");
    EXPECT_FALSE(state.Busy);
    EXPECT_EQ(Acc(0).last_count, -1);

    // The POP3 error event shows the server's reply with the account name.
    ServeBadPassword(*socket);
    std::vector<std::string> seen;
    cycle->TimerTimer();
    EXPECT_NE(std::find(host.statusPainted.begin(), host.statusPainted.end(),
                        "box -ERR [AUTH] Authentication failed."),
              host.statusPainted.end());

    // A tick or press arriving while a check runs is ignored.
    state.Busy = true;
    const auto sends = socket->sends;
    cycle->TimerTimer();
    cycle->RefreshBtnLeftPress();
    cycle->MnuClick(0);
    EXPECT_EQ(socket->sends, sends);
    state.Busy = false;

    // The account list emptied while a check runs off the window thread
    // (the options dialog, the program's end): its result is dropped and the
    // cycle is free again.
    {
        mirla::test::PostedResults window;
        MailSessions threaded(window.Poster());
        threaded.MakeClient = client.Lender();
        CheckCycle running(state, settings, lists.AccountList, threaded, host);
        ServeCount(*socket, 2);
        running.TimerTimer();
        EXPECT_TRUE(state.Busy);
        lists.AccountList.Clear();
        host.statusPainted.clear();
        EXPECT_TRUE(window.RunUntil([&] { return !state.Busy; }, std::chrono::seconds(10)));
        EXPECT_TRUE(host.statusPainted.empty());
    }
    Add("box");
    cycle->ConnectLine();

    // A skin switch blocks checks; offline only redraws.
    state.SkinSwitching = true;
    const auto before = socket->sends;
    cycle->CheckAccount(true, false);
    EXPECT_EQ(socket->sends, before);
    state.SkinSwitching = false;
}

TEST_F(CheckCycleFake, AccountSecurityReachesTheSessionAndItsFailuresShowAsFailedChecks)
{
    Add("box");
    Acc(0).security = "StartTLS";
    Acc(0).cert_sha256 = "AB:CD";
    cycle->ConnectLine();
    socket->Serve("+OK ready\r\n").Serve("+OK\r\n").Serve("+OK\r\n").Serve("+OK\r\n").Serve("+OK 2 20\r\n")
        .Serve("-ERR no LAST\r\n");
    cycle->TimerTimer();
    EXPECT_EQ(Acc(0).last_count, 2);
    EXPECT_EQ(socket->Commands().front(), "STLS\r\n");
    EXPECT_NE(std::find(socket->log.begin(), socket->log.end(), "tls 127.0.0.1 AB:CD"), socket->log.end());

    // A refused handshake: a failed check, the reason on the error event.
    socket->log.clear();
    socket->sent.clear();
    socket->tlsResult = false;
    socket->Serve("+OK ready\r\n").Serve("+OK\r\n");
    host.statusPainted.clear();
    cycle->TimerTimer();
    EXPECT_EQ(state.Line.StatusText, "-Err : box 無法建立安全連線");
    EXPECT_EQ(Acc(0).last_count, -1);
    EXPECT_EQ(socket->sent, "STLS\r\n");
    EXPECT_NE(std::find(host.statusPainted.begin(), host.statusPainted.end(),
                        "box  TLS failed: certificate not trusted"),
              host.statusPainted.end());

    // A value that is none of the known ones: no connection at all, rather
    // than a guess that could send the password in clear.
    Acc(0).security = "ssl";
    socket->log.clear();
    host.statusPainted.clear();
    cycle->TimerTimer();
    EXPECT_EQ(state.Line.StatusText, "-Err : box 連線安全性設定無效");
    EXPECT_EQ(Acc(0).last_count, -1);
    EXPECT_TRUE(socket->log.empty());
    EXPECT_TRUE(std::any_of(host.statusPainted.begin(), host.statusPainted.end(),
                            [](const std::string& s) { return s.find("security = ssl") != std::string::npos; }));
    EXPECT_FALSE(state.Busy);
}

TEST_F(CheckCycleFake, CheckButtonChecksOneAccountEvenWithCheckAllOn)
{
    settings.checkall = true;
    Add("a");
    Add("b");
    cycle->ConnectLine();
    host.visible = false;
    ServeCount(*socket, 2);
    cycle->RefreshBtnLeftPress();
    EXPECT_TRUE(settings.checkall);
    EXPECT_EQ(state.Line.StatusText, "a 2 封信    ");
    EXPECT_EQ(host.shows, 1); // single-account rules: the window shows
    EXPECT_TRUE(state.UserVisible);
    EXPECT_TRUE(settings.checkall);
    EXPECT_EQ(host.buttonsDisabled, 0);
    EXPECT_EQ(socket->Pending(), 0u);
}

// The account the first start's wizard added is checked at once when the
// program went online at start; kept offline, or with nothing active, the
// check waits for the user.
TEST_F(CheckCycleFake, NewAccountIsCheckedAtOnceOnlyWhenOnline)
{
    struct Case {
        bool online;
        bool inactive;
        std::string count;
    };
    for (const Case& c : {Case{true, false, "2"}, Case{false, false, "0"}, Case{true, true, "0"}}) {
        lists.AccountList.Clear();
        state = WatcherState();
        host.lastCount = "0";
        Add("new", c.inactive);
        if (c.online)
            cycle->ConnectLine();
        const auto sends = socket->sends;
        ServeCount(*socket, 2);
        cycle->CheckNewAccount();
        EXPECT_EQ(host.lastCount, c.count) << c.online << c.inactive;
        EXPECT_EQ(socket->sends != sends, c.count == "2") << c.online << c.inactive;
        if (c.count == "2") {
            EXPECT_EQ(state.Line.StatusText, "new 2 封信    ");
        }
        socket->DropScript();
    }
}

TEST_F(CheckCycleFake, TimersFollowVisibilityFirstPaintAndSettings)
{
    struct Case {
        bool visible, firstPaint, disablescroll, autocheck, online;
        bool scroll, check;
    };
    const Case cases[] = {
        {true, false, false, true, true, true, true},
        {false, true, false, true, true, true, true},    // not painted yet: scrolls
        {false, false, false, true, true, false, true},  // hidden: no scrolling
        {true, false, true, true, true, false, true},    // scrolling switched off
        {true, false, false, false, true, true, false},  // no autocheck
        {true, false, false, true, false, true, false},  // offline
    };
    for (const Case& c : cases) {
        host.visible = c.visible;
        state.FirstPaint = c.firstPaint;
        settings.disablescroll = c.disablescroll;
        settings.autocheck = c.autocheck;
        state.NetOnline = c.online;
        cycle->StartTimers();
        EXPECT_EQ(host.scrollTimer, c.scroll);
        EXPECT_EQ(host.checkTimer, c.check);
        cycle->StopTimers();
        EXPECT_FALSE(host.scrollTimer || host.checkTimer);
    }
}

TEST_F(CheckCycleFake, RedrawShowsTheConnectedCountOrTheDisconnectedState)
{
    state.NetOnline = true;
    state.NbMsg = 3;
    state.Line.StatusText = "box 3 封信    ";
    settings.pkiller = true;
    cycle->RefreshDisplay();
    EXPECT_TRUE(host.online);
    EXPECT_TRUE(host.flagMail);
    EXPECT_EQ(host.lastCount, "3");
    EXPECT_EQ(host.lastStatus, "box 3 封信    ");
    EXPECT_EQ(host.tray, TrayPicture::QoDis); // the killer's idle icon

    state.NetOnline = false;
    settings.pkiller = false;
    cycle->RefreshDisplay();
    EXPECT_FALSE(host.online);
    EXPECT_FALSE(host.flagMail);
    EXPECT_EQ(host.lastCount, "0");
    EXPECT_EQ(state.Line.StatusText, "Disconnected");
    EXPECT_EQ(host.lastStatus, "Disconnected");
    EXPECT_EQ(host.tray, TrayPicture::QoCon);
}

// A new skin redraws what the last check left: waiting mail keeps its tray
// icon, flag and the pass's total rather than the last account's count.
TEST_F(CheckCycleFake, SkinSwitchRedrawKeepsTheTrayFlagAndCounter)
{
    settings.checkall = true;
    Add("a");
    Add("b");
    cycle->ConnectLine();
    ServeCount(*socket, 2);
    ServeCount(*socket, 0);
    cycle->TimerTimer();
    ASSERT_EQ(host.tray, TrayPicture::QoGotMail);
    const std::string status = state.Line.StatusText;
    const int renders = host.renders;

    state.SkinSwitching = true;
    cycle->RefreshDisplay();
    EXPECT_EQ(host.renders, renders + 1);
    EXPECT_EQ(host.tray, TrayPicture::QoGotMail);
    EXPECT_TRUE(host.flagMail);
    EXPECT_EQ(host.lastCount, "2");
    EXPECT_TRUE(host.online);
    EXPECT_EQ(host.lastStatus, status);
    EXPECT_EQ(state.Line.StatusText, status);
}

TEST(CheckTexts, RetrieveProgressAndInfoTexts)
{
    EXPECT_EQ(CheckTexts::Retrieving(40, 12), "正在讀取40% 共 12K");
    EXPECT_EQ(CheckTexts::RetrievingViewerLine(100, 0), "正在讀取... 100% 共 0K");
    EXPECT_EQ(CheckTexts::InfoText("10.0.0.5", 3), "IP:10.0.0.5 POPUPS:3");
    EXPECT_EQ(CheckTexts::PopError("box", "-ERR", "no"), "box -ERR no");
}

// While the viewer holds its account's session, a tick or a check of the
// next account is a check of the viewer's account folded into its session:
// no connection, the session's count; the user's own checks wait until the
// viewer closes; the timers start without the tick.
TEST_F(CheckCycleFake, ChecksWhileTheViewerHoldsTheSessionFoldIntoIt)
{
    Add("a");
    Add("b");
    cycle->ConnectLine();
    mirla::test::pop3::Count(*socket, 4);
    MailSessions::UseAccount(*pop, Acc(0));
    ASSERT_EQ(OpenAndCount(*pop).messages, 4u);
    mail.LineOf(Acc(0))->held = std::shared_ptr<TOrnPOP>(pop.get(), [](TOrnPOP*) {});
    socket->log.clear();
    state.CurAccount = 0;
    state.NbMsg = 3;
    state.ViewerSession = true;
    settings.checkall = true;
    struct Case {
        std::function<void()> start;
        bool folded;
    };
    const Case cases[] = {
        {[&] { cycle->TimerTimer(); }, true},
        {[&] { cycle->CheckAccount(true, false); }, true},
        {[&] { cycle->RefreshBtnLeftPress(); }, false},
        {[&] { cycle->MnuClick(1); }, false},
        {[&] { cycle->MnuClick(CheckCycle::CheckAllTag); }, false},
    };
    for (const Case& c : cases) {
        state.NbMsg = 3;
        host.statusPainted.clear();
        c.start();
        EXPECT_TRUE(socket->log.empty());
        EXPECT_EQ(state.CurAccount, 0);
        EXPECT_EQ(state.NbMsg, c.folded ? 4 : 3);
        EXPECT_EQ(host.statusPainted.empty(), !c.folded);
        EXPECT_FALSE(state.Busy);
    }
    cycle->StartTimers();
    EXPECT_FALSE(host.checkTimer);
    EXPECT_TRUE(host.scrollTimer);
    state.ViewerSession = false;
    cycle->StartTimers();
    EXPECT_TRUE(host.checkTimer);
}
