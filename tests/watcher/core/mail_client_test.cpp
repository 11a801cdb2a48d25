// The MAIL button's decisions: which program starts with which arguments,
// what "reset" counts as read, and when the window hides again.
#include "config/Settings.h"
#include "config/StringLists.h"
#include "FakeCheckHost.h"
#include "FakeSocket.h"
#include "Pop3Conversation.h"
#include "mail/OrnPOP3.h"
#include "TestAccounts.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/MailSessions.h"
#include "watcher/core/MailClientCommand.h"
#include "watcher/core/WatcherState.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

using mirla::test::pop3::Count;

// Each test builds its state in this fixture. Checks go through a CheckCycle that reaches POP3
// only via the scripted client, so `Count(*socket, n)` sets the reply for the next check.
// Automatic checks and sound are on, so a check that finds new mail plays one sound, and tests
// count those sounds.
class MailClientFake : public ::testing::Test {
protected:
    MailClientFake()
    {
        // The cycle gets its POP3 connections from `client.Lender()`, not from the network.
        mail.MakeClient = client.Lender();
        cycle = std::make_unique<CheckCycle>(state, settings, lists.AccountList, mail, host);
        settings.autocheck = true;
        settings.playsnd = true;
        settings.wavsnd = "/sounds/new.wav";
    }
    void Add(const std::string& name, bool inactive = false)
    {
        // Every account is a loopback account on port 110 with password "pw", using its name for
        // both name fields. Inactive accounts are skipped by checks and by reset (see the
        // check-all test).
        lists.AccountList.Append(name, mirla::test::LoopbackAccount(name, name, "pw", 110, inactive));
    }
    TPOPAcc& Acc(int i) { return *lists.AccountList.ObjectAt(i); }
    // A new MailClientCommand is built on each click, so it keeps nothing between clicks. All
    // effects must show up in state, settings, the account list or the host.
    void MAILClick() { MailClientCommand(state, settings, lists.AccountList, host).MAILClick(); }

    WatcherState state;
    Settings settings;
    SharedLists lists;
    FakeCheckHost host;
    mirla::test::pop3::ScriptedClient client;
    // `socket` and `pop` refer into `client`. They are declared after it, so `client` is
    // constructed before they read from it.
    FakeSocket* socket = client.fake;
    std::unique_ptr<TOrnPOP>& pop = client.pop;
    MailSessions mail;
    std::unique_ptr<CheckCycle> cycle;
};

} // namespace

// The first comma splits the setting. Before it is the program, trimmed at both ends but keeping
// inner blanks. After it, the words split on blanks, with double quotes grouping and later commas
// kept as text. For example, " /opt/My Mail/mail , -compose \"to=a b\"  x" gives four words.
TEST_F(MailClientFake, OwnProgramStartsWithTheWordsAfterTheFirstCommaAndNoShell)
{
    const struct {
        std::string setting;
        Words started;
    } cases[] = {
        {"/usr/bin/mailer,-compose", {"/usr/bin/mailer", "-compose"}},
        {"/usr/bin/mailer", {"/usr/bin/mailer"}},
        {"/usr/bin/mailer,", {"/usr/bin/mailer"}},
        {" /opt/My Mail/mail , -compose \"to=a b\"  x", {"/opt/My Mail/mail", "-compose", "to=a b", "x"}},
        {"/usr/bin/mailer,a,b", {"/usr/bin/mailer", "a,b"}},
        // Shell syntax stays text: no variables, no second command.
        {"/usr/bin/mailer,$HOME;rm -rf ~ `id` |x", {"/usr/bin/mailer", "$HOME;rm", "-rf", "~", "`id`", "|x"}},
        // Bytes of UTF-8 and of Big5 (whose second byte may be a backslash
        // or a letter) reach the program unchanged.
        {"/opt/郵件/mail,主旨 \xA5\\\xBB\x41", {"/opt/郵件/mail", "主旨", "\xA5\\\xBB\x41"}},
    };
    settings.run_my_client = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        host.started.clear();
        settings.my_mail_client = c.setting;
        MAILClick();
        EXPECT_EQ(host.started, std::vector<Words>{c.started});
        // Starting the user's own program is one start, and it never also opens the desktop's mail
        // program.
        EXPECT_EQ(host.mailProgramStarts, 0);
    }

    // Off: the desktop's mail program, whatever my_mail_client says.
    settings.run_my_client = false;
    host.started.clear();
    MAILClick();
    EXPECT_TRUE(host.started.empty());
    EXPECT_EQ(host.mailProgramStarts, 1);
}

// Each round starts over with one account and a check that finds 3 messages and sounds once. With
// reset, the click clears status, counter, tray, tip, NbMsg and last_count, so the same 3 messages
// count as new at the next check. Without reset, nothing is repainted.
TEST_F(MailClientFake, ResetCountsTheShownMailAsReadSoTheNextCheckSoundsAgain)
{
    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset on" : "reset off");
        lists.AccountList.Clear();
        Add("Home");
        settings.reset = reset;
        cycle->ConnectLine();
        Count(*socket, 3);
        cycle->TimerTimer();
        ASSERT_EQ(host.sounds.size(), 1u);
        // The trailing blanks are part of the status text.
        ASSERT_EQ(state.Line.StatusText, "Home 3 封信    ");

        host.renders = 0;
        host.statusPainted.clear();
        MAILClick();
        if (reset) {
            EXPECT_EQ(state.Line.StatusText, "Home empty");
            EXPECT_EQ(host.statusPainted, Words{"Home empty"});
            EXPECT_EQ(host.lastCount, "0");
            EXPECT_FALSE(host.flagMail);
            EXPECT_EQ(host.tray, TrayPicture::QoCon);
            EXPECT_EQ(host.tip, "Mirla");
            EXPECT_EQ(state.NbMsg, 0);
            EXPECT_EQ(Acc(0).last_count, 0);
        } else {
            EXPECT_EQ(state.Line.StatusText, "Home 3 封信    ");
            EXPECT_TRUE(host.statusPainted.empty());
            EXPECT_EQ(host.renders, 0);
            EXPECT_EQ(state.NbMsg, 3);
            EXPECT_EQ(Acc(0).last_count, 3);
        }

        // The same three messages at the next check.
        host.sounds.clear();
        Count(*socket, 3);
        cycle->TimerTimer();
        // The sound shows the effect: one sound with reset, none without, for the same three
        // messages.
        EXPECT_EQ(host.sounds.size(), reset ? 1u : 0u);
        EXPECT_EQ(state.Line.StatusText, "Home 3 封信    ");
        host.sounds.clear();
    }
}

// With checkall, one timer tick checks both active accounts, taking the replies 2 and then 1, and
// skips the inactive one. CurAccount ends at 2, the last active account.
TEST_F(MailClientFake, ResetWithCheckAllZeroesEveryActiveAccountAndTheSum)
{
    settings.checkall = true;
    settings.reset = true;
    settings.pkiller = true;
    Add("one");
    Add("off", true);
    Add("two");
    cycle->ConnectLine();
    Count(*socket, 2);
    Count(*socket, 1);
    cycle->TimerTimer();
    ASSERT_EQ(host.sounds.size(), 1u);
    ASSERT_EQ(state.CurAccount, 2);

    MAILClick();
    EXPECT_EQ(state.Line.StatusText, "two empty");  // the account checked last
    EXPECT_EQ(Acc(0).last_count, 0);
    // -2 is also what an account never checked keeps (see the next test).
    EXPECT_EQ(Acc(1).last_count, -2);  // inactive: left alone
    EXPECT_EQ(Acc(2).last_count, 0);
    EXPECT_EQ(host.lastCount, "0");
    // In the single-account test, where the pop-up killer is off, the idle tray picture is QoCon
    // instead.
    EXPECT_EQ(host.tray, TrayPicture::QoDis);  // idle with the pop-up killer on

    host.sounds.clear();
    Count(*socket, 2);
    Count(*socket, 1);
    cycle->TimerTimer();
    EXPECT_EQ(host.sounds.size(), 1u);
}

// Before any check, CurAccount is NoAccount. Reset repaints "Connected" unchanged, shows the
// counter as "0", and leaves the account's last_count at -2.
TEST_F(MailClientFake, ResetBeforeAnyCheckKeepsTheStatusAndStillZeroesTheCounter)
{
    settings.reset = true;
    Add("Home");
    cycle->ConnectLine();
    ASSERT_EQ(state.CurAccount, WatcherState::NoAccount);
    host.statusPainted.clear();
    MAILClick();
    EXPECT_EQ(state.Line.StatusText, "Connected");
    EXPECT_EQ(host.statusPainted, Words{"Connected"});
    EXPECT_EQ(host.lastCount, "0");
    EXPECT_EQ(Acc(0).last_count, -2);
}

// The window hides when UserVisible is false or rehide is on. Hiding also stops the scroll timer,
// so both are checked.
TEST_F(MailClientFake, WindowHidesAgainWhenOnlyMailShowedItOrRehideIsOn)
{
    const struct {
        bool userVisible, rehide, hides;
    } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}, {false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "UserVisible " << c.userVisible << " rehide " << c.rehide);
        // Each case starts visible with the scroll timer running, so both the hide count and the
        // timer can change.
        host.visible = true;
        host.hides = 0;
        host.scrollTimer = true;
        state.UserVisible = c.userVisible;
        settings.rehide = c.rehide;
        MAILClick();
        EXPECT_EQ(host.hides, c.hides ? 1 : 0);
        EXPECT_EQ(host.scrollTimer, !c.hides);
    }

    // A check that showed the hidden window, then the mail program: hidden
    // again.
    settings.rehide = false;
    // A check that finds mail shows a hidden window without setting UserVisible, so the click
    // hides it again even with rehide off.
    Add("Home");
    cycle->ConnectLine();
    host.visible = false;
    Count(*socket, 1);
    cycle->TimerTimer();
    ASSERT_TRUE(host.visible);
    MAILClick();
    EXPECT_FALSE(host.visible);
}
