// The options dialog's rules without a window: every option control loaded
// from a Mirla.ini, changed, taken back and written; the list editors of
// the accounts, filter, killer and reminder pages against their files.
#include "config/ConfigFiles.h"
#include "config/DateTime.h"
#include "config/PasswordScrambler.h"
#include "config/Settings.h"
#include "config/SkinInfo.h"
#include "config/StringLists.h"
#include "RecordingPasswordStore.h"
#include "TestServers.h"
#include "dialogs/core/AccountListEditor.h"
#include "dialogs/core/OptionValues.h"
#include "dialogs/core/ReminderEditor.h"
#include "dialogs/core/StringListEditor.h"
#include "watcher/core/WatcherSession.h"
#include "SessionSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

using mirla::test::ReadFile;
using mirla::test::TempDir;
using mirla::test::WriteFile;
using ::testing::ElementsAre;

namespace {

// A Mirla.ini where every flag is off and every value differs from what
// the cases change it to.
const char* const kStored =
    "current_skin = /skins/Default/\r\nautorun =0\r\nsendto =0\r\nautocheck =0\r\nautoconnect =0\r\n"
    "forcecnx = 0\r\ndisablescroll = 0\r\nautostick =0\r\nheader_only =0\r\nontop =0\r\nminutes = 5\r\n"
    "timeout = 30\r\nposX = 10\r\nposY = 20\r\nmemo_posX = 50\r\nmemo_posY = 100\r\nplaysnd =0\r\n"
    "wavsnd = /snd/a.wav\r\nicon_tray =1\r\nrun_my_client =0\r\nmy_mail_client = /usr/bin/mutt\r\nreset =0\r\n"
    "checkall = 0\r\nskin_dir = /skins\r\nRAS_connect =1\r\nfilter =0\r\nhidden =0\r\nrehide =0\r\n"
    "srv_news =0\r\nspeed = 0\r\nmin_scroll = 20\r\nreadlg =0\r\nnblg =0\r\nqomail =0\r\n"
    "smtphost =smtp.a.org\r\nsmtpport =25\r\nsendorg =0\r\nremind =0\r\npkiller =0\r\n"
    "HotKey = Maj+Ctrl+K\r\nQoHK = Maj+Ctrl+M\r\nstatus_fallback =1\r\n";

struct Row {
    const char* control;
    std::function<void(OptionValues&)> change;
    std::string line;  // what Mirla.ini then holds instead of the stored line
};

// Every row of the option table whose setting lives in Mirla.ini.
TEST(Options, EachControlLoadsChangesAndIsWritten)
{
    const std::vector<Row> rows = {
        {"TypConnect", [](OptionValues& v) { v.TypConnect = 1; }, "RAS_connect =0"},
        {"ChkForce", [](OptionValues& v) { v.ChkForce = true; }, "forcecnx = 1"},
        {"ChkAuto", [](OptionValues& v) { v.ChkAuto = true; }, "autoconnect =1"},
        {"ChkMin", [](OptionValues& v) { v.ChkMin = true; }, "autocheck =1"},
        {"Min", [](OptionValues& v) { v.Min = 120; }, "minutes = 120"},
        {"CbAll", [](OptionValues& v) { v.CbAll = true; }, "checkall = 1"},
        {"ChkAutorun", [](OptionValues& v) { v.ChkAutorun = true; }, "autorun =1"},
        {"ChkTray", [](OptionValues& v) { v.ChkTray = false; }, "icon_tray =0"},
        {"ChkHide", [](OptionValues& v) { v.ChkHide = true; }, "hidden =1"},
        {"ChkSendTo", [](OptionValues& v) { v.ChkSendTo = true; }, "sendto =1"},
        {"HK2", [](OptionValues& v) { v.HK2 = "Maj+Ctrl+Q"; }, "QoHK = Maj+Ctrl+Q"},
        {"ChkSnd", [](OptionValues& v) { v.ChkSnd = true; }, "playsnd =1"},
        {"SndFile", [](OptionValues& v) { v.SndFile = "/snd/b c.wav"; }, "wavsnd = /snd/b c.wav"},
        {"ChkStick", [](OptionValues& v) { v.ChkStick = true; }, "autostick =1"},
        {"CkDisScroll", [](OptionValues& v) { v.CkDisScroll = true; }, "disablescroll = 1"},
        {"ScrollSpeed", [](OptionValues& v) { v.ScrollSpeed = 2; }, "speed = 2"},
        {"ChkMail", [](OptionValues& v) { v.ChkMail = true; }, "run_my_client =1"},
        {"MailClient", [](OptionValues& v) { v.MailClient = "/bin/x,-y z"; }, "my_mail_client = /bin/x,-y z"},
        {"ChkRAZ", [](OptionValues& v) { v.ChkRAZ = true; }, "reset =1"},
        {"ChkReHide", [](OptionValues& v) { v.ChkReHide = true; }, "rehide =1"},
        {"SmtpName", [](OptionValues& v) { v.SmtpName = "smtp.b.org"; }, "smtphost =smtp.b.org"},
        {"PortEdit", [](OptionValues& v) { v.PortEdit = "587"; }, "smtpport =587"},
        {"PortEdit not a number", [](OptionValues& v) { v.PortEdit = "abc"; }, "smtpport =25"},
        {"ChkHead", [](OptionValues& v) { v.ChkHead = true; }, "header_only =1"},
        {"ChkRead", [](OptionValues& v) { v.ChkRead = true; }, "readlg =1"},
        {"NbReadLg", [](OptionValues& v) { v.NbReadLg = "40"; }, "nblg =40"},
        {"NbReadLg empty", [](OptionValues& v) { v.NbReadLg = ""; }, "nblg =10"},
        {"ChkReply", [](OptionValues& v) { v.ChkReply = true; }, "qomail =1"},
        {"ChkOrg", [](OptionValues& v) { v.ChkOrg = true; }, "sendorg =1"},
        {"ChkFltr", [](OptionValues& v) { v.ChkFltr = true; }, "filter =1"},
        {"CkPopup", [](OptionValues& v) { v.CkPopup = true; }, "pkiller =1"},
        {"HK1", [](OptionValues& v) { v.HK1 = ""; }, "HotKey = "},
        {"ChkRemind", [](OptionValues& v) { v.ChkRemind = true; }, "remind =1"},
        {"SmtpSecurity", [](OptionValues& v) { v.SmtpSecurity = "starttls"; }, "smtp_security = starttls"},
        {"ChkSmtpAuth", [](OptionValues& v) { v.ChkSmtpAuth = true; }, "smtp_auth = 1"},
        {"SmtpCertSha256", [](OptionValues& v) { v.SmtpCertSha256 = "AB:CD"; }, "smtp_cert_sha256 = AB:CD"},
        {"ChkNotify", [](OptionValues& v) { v.ChkNotify = true; }, "notify =1"},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        WriteFile(dir.Path() + "/Mirla.ini", kStored);
        Settings s;
        ReadMirlaIni(dir.Path(), s);
        OptionValues v = FillOptions(s, {});
        // Unchanged controls give back the file as it was.
        Settings same = s;
        ApplyOptions(v, same);
        ASSERT_TRUE(SaveConfig(dir.Path(), same));
        ASSERT_EQ(ReadFile(dir.Path() + "/Mirla.ini"), kStored);

        row.change(v);
        ApplyOptions(v, s);
        ASSERT_TRUE(SaveConfig(dir.Path(), s));
        // The stored file with that one line changed (or, for our own keys,
        // added at the end).
        std::string expected = kStored;
        const std::string key = row.line.substr(0, row.line.find('=') + 1);
        const std::size_t at = expected.find("\r\n" + key);
        if (at == std::string::npos)
            expected += row.line + "\r\n";
        else
            expected.replace(at + 2, expected.find("\r\n", at + 2) - at - 2, row.line);
        EXPECT_EQ(ReadFile(dir.Path() + "/Mirla.ini"), expected);
    }
}

TEST(Options, FilterSizeKeepsItsTextWhileTheLimitTakesANumber)
{
    Settings s;
    s.max_size = 30;
    OptionValues v = FillOptions(s, {});
    EXPECT_EQ(v.SizeAtt, "30");
    for (const auto& [text, limit] : std::vector<std::pair<std::string, int>>{{"x", 1}, {"250", 250}, {"", 1}}) {
        v.SizeAtt = text;
        ApplyOptions(v, s);
        EXPECT_EQ(s.max_size, limit) << text;
        EXPECT_EQ(s.max_size_text, text);
    }
    v.ChkAutFltr = true;
    ApplyOptions(v, s);
    EXPECT_TRUE(s.auth_fltr);
}

TEST(Options, TrayBoxesFollowTheTray)
{
    Settings s;
    s.icon_tray = false;
    s.hidden = s.rehide = true;
    OptionValues v = FillOptions(s, {});
    EXPECT_FALSE(v.ChkHideEnabled);
    EXPECT_FALSE(v.ChkHide);      // stored on, shown off
    EXPECT_FALSE(v.ChkReHide);
    ApplyOptions(v, s);
    EXPECT_FALSE(s.hidden);       // and so written
    EXPECT_FALSE(s.rehide);

    s.icon_tray = true;
    s.hidden = true;
    v = FillOptions(s, {});
    EXPECT_TRUE(v.ChkHide);
    // A click checks or unchecks the tray; either way the two start over.
    v.ChkTray = false;
    TrayClicked(v);
    EXPECT_FALSE(v.ChkHide || v.ChkHideEnabled || v.ChkReHideEnabled);
    v.ChkTray = true;
    TrayClicked(v);
    EXPECT_TRUE(v.ChkHideEnabled && v.ChkReHideEnabled);
    EXPECT_FALSE(v.ChkHide);
}

TEST(Options, ForcedConnectionIsOfferedForAModemOnlyAndKeepsItsMark)
{
    Settings s;
    s.RAS_connect = true;
    s.forcecnx = true;
    OptionValues v = FillOptions(s, {});
    EXPECT_EQ(v.TypConnect, 0);
    EXPECT_TRUE(v.ChkForceEnabled);
    v.TypConnect = 1;
    ConnectionChanged(v);
    EXPECT_FALSE(v.ChkForceEnabled);
    EXPECT_TRUE(v.ChkForce);
    ApplyOptions(v, s);
    EXPECT_FALSE(s.RAS_connect);
    EXPECT_TRUE(s.forcecnx);
}

// The shortcut boxes show the files; only a box the user changed touches
// a file. Loading the boxes leaves the settings alone: a deleted file turns
// the flag off only on OK.
TEST(Options, ShortcutBoxesFollowTheFiles)
{
    struct Case {
        bool stored, exists, box;
        bool flagAfterOk, touched;
    };
    for (const Case& c : std::vector<Case>{{true, false, false, false, false},
                                           {false, true, true, true, false},
                                           {false, false, true, true, true},
                                           {true, true, false, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.stored << c.exists << c.box);
        Settings s;
        s.autorun = s.sendto = c.stored;
        OptionValues v = FillOptions(s, {c.exists, c.exists});
        EXPECT_EQ(s.autorun, c.stored);
        EXPECT_EQ(s.sendto, c.stored);
        EXPECT_EQ(v.ChkAutorun, c.exists);
        v.ChkAutorun = v.ChkSendTo = c.box;
        ShortcutChanges changes = ApplyOptions(v, s);
        EXPECT_EQ(s.autorun, c.flagAfterOk);
        EXPECT_EQ(s.sendto, c.flagAfterOk);
        EXPECT_EQ(changes.startup, c.touched);
        EXPECT_EQ(changes.sendTo, c.touched);
    }
}

// --------------------------------------------------------------- the session

class RecordingView : public SettingsView {
public:
    std::vector<SettingsEffects> applied;
    void ApplySettings(const SettingsEffects& fx) override { applied.push_back(fx); }
};

// The OK of the dialog: the session takes the settings, writes both files
// and hands the view the effects in one call; a change from elsewhere (the
// pop-up killer's hotkey) is handed over alike and written at the shutdown.
TEST(OptionsSession, ChangeIsSavedAndItsEffectsHandedOverOnce)
{
    TempDir dir;
    NullCheckHost host;
    RecordingView view;
    WatcherSession session(dir.Path(), host, &view);
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.current_skin = "/skins/Blue/"; });
    view.applied.clear();  // the set-up's
    session.Lists().FilterList.Append("casino");
    const Settings before = session.Config();

    Settings next = before;
    next.minutes = 9;
    next.max_size_text = "250";
    next.max_size = 250;
    next.auth_fltr = true;
    std::string error;
    ASSERT_TRUE(session.ChangeSettings(next, SettingsChange::OptionsDialog, &error)) << error;
    ASSERT_EQ(view.applied.size(), 1u);
    EXPECT_EQ(view.applied[0], EffectsOf(&before, next, false, SettingsChange::OptionsDialog));
    EXPECT_EQ(view.applied[0].CheckIntervalMs, 9 * 60000);
    EXPECT_EQ(session.Config(), next);
    EXPECT_EQ(session.ConfigWrites(), 1);
    EXPECT_EQ(ReadFile(dir.Path() + "/Mirla.ini"), FormatConfig(next));
    EXPECT_EQ(ReadFile(dir.Path() + "/QoFilter.ini"), FormatFilters(session.Lists().FilterList, "250", true));

    Settings toggled = next;
    toggled.pkiller = true;
    EXPECT_TRUE(session.ChangeSettings(toggled));
    ASSERT_EQ(view.applied.size(), 2u);
    EXPECT_TRUE(view.applied[1].PopupKillerRuns);
    EXPECT_EQ(session.ConfigWrites(), 1);
    EXPECT_EQ(ReadFile(dir.Path() + "/Mirla.ini"), FormatConfig(next));
}

// A filter file that cannot be written holds back neither the change nor
// Mirla.ini; the reason is given.
TEST(OptionsSession, FilterFileFailureKeepsTheRest)
{
    TempDir dir;
    NullCheckHost host;
    RecordingView view;
    WatcherSession session(dir.Path(), host, &view);
    std::filesystem::create_directory(dir.Path() + "/QoFilter.ini");
    Settings next = session.Config();
    next.minutes = 4;
    std::string error;
    EXPECT_FALSE(session.ChangeSettings(next, SettingsChange::OptionsDialog, &error));
    EXPECT_NE(error.find("QoFilter.ini"), std::string::npos) << error;
    EXPECT_EQ(view.applied.size(), 1u);
    EXPECT_EQ(session.Config().minutes, 4);
    EXPECT_EQ(ReadFile(dir.Path() + "/Mirla.ini"), FormatConfig(next));
}

// --------------------------------------------------------------- accounts

std::unique_ptr<TPOPAcc> Account(const std::string& name, bool inactive = false)
{
    auto a = std::make_unique<TPOPAcc>();
    a->acc_name = name;
    a->user_name = name;
    a->inactive = inactive;
    return a;
}

class AccountsPage : public ::testing::Test {
protected:
    void Fill(std::initializer_list<const char*> names, std::uint8_t def)
    {
        for (const char* n : names)
            accounts.Append(n, Account(n));
        defaultAccount = def;
    }
    void Save() { ASSERT_TRUE(SaveAccounts(dir.Path(), accounts, defaultAccount)); ++saves; }
    std::string File() const { return ReadFile(dir.Path() + "/Accounts.ini"); }

    TempDir dir;
    TAccountList accounts;
    std::uint8_t defaultAccount = 0;
    int saves = 0;
    AccountListEditor editor{accounts, defaultAccount, [this] { Save(); }};
};

TEST_F(AccountsPage, DeletingBeforeTheDefaultMovesTheMarkToThatPosition)
{
    Fill({"a", "b", "c"}, 2);
    EXPECT_THAT(editor.Lines(), ElementsAre("a", "b", "c (預設)   "));
    editor.Select(0);
    EXPECT_EQ(editor.DeleteQuestion(), "刪除帳號       a ?");
    editor.Delete();
    EXPECT_EQ(editor.Selected(), 0);
    EXPECT_THAT(editor.Lines(), ElementsAre("b", "c"));   // position 2 is gone: no mark
    EXPECT_NE(File().find("Def = 2"), std::string::npos);
    editor.Select(1);
    editor.MakeDefault();
    EXPECT_THAT(editor.Lines(), ElementsAre("b", "c (預設)   "));
    EXPECT_EQ(editor.Selected(), -1);
    editor.Select(0);
    editor.Delete();
    EXPECT_THAT(editor.Lines(), ElementsAre("c"));        // "c" now sits where the mark was not
    EXPECT_EQ(saves, 3);
}

TEST_F(AccountsPage, DefaultWithoutSelectionClearsTheMark)
{
    Fill({"a", "b"}, 0);
    editor.MakeDefault();
    EXPECT_THAT(editor.Lines(), ElementsAre("a", "b"));
    EXPECT_NE(File().find("Def = 255"), std::string::npos);
}

TEST_F(AccountsPage, StateRadioButtonsAndNothingWithoutSelection)
{
    Fill({"a", "b"}, 0);
    accounts.ObjectAt(1)->inactive = true;
    EXPECT_EQ(editor.ShowState(), std::nullopt);
    editor.SetInactive(true);
    editor.Delete();
    EXPECT_EQ(saves, 0);                                  // nothing selected: nothing written
    EXPECT_EQ(editor.DeleteQuestion(), "");
    editor.Select(1);
    EXPECT_EQ(editor.ShowState(), true);
    editor.SetInactive(false);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(File().find("inactive = 1"), std::string::npos);   // both active now
    // Renamed elsewhere meanwhile: the question names the account as it is.
    accounts.ObjectAt(1)->acc_name = "renamed";
    EXPECT_EQ(editor.DeleteQuestion(), "刪除帳號       renamed ?");
}

TEST_F(AccountsPage, EmptyListDoesNothingAndWizardAdditionIsSelected)
{
    editor.Select(0);
    editor.Delete();
    editor.MakeDefault();   // clears the mark: that alone is a change worth saving
    EXPECT_EQ(saves, 1);
    accounts.Append("new", Account("new"));
    editor.Appended();
    EXPECT_EQ(editor.Selected(), 0);
    EXPECT_EQ(saves, 2);
    editor.Select(0);
    editor.Delete();
    EXPECT_EQ(editor.Selected(), -1);
    EXPECT_TRUE(accounts.Empty());
}

// An account added from the page goes to the keyring before the list is
// saved; a deleted one takes its items along. Other changes move nothing.
TEST(AccountsPageKeyring, AddedAccountGoesToTheKeyringAndADeletedOneTakesItsItems)
{
    TempDir dir;
    TAccountList accounts;
    std::uint8_t def = 0;
    mirla::test::RecordingStore store;
    AccountPasswords passwords(&store);
    AccountListEditor editor{accounts, def, [&] { ASSERT_TRUE(SaveAccounts(dir.Path(), accounts, def)); }, &passwords};
    accounts.Append("old", Account("old"));
    accounts.ObjectAt(0)->password = "old-pw";
    accounts.Append("new", Account("new"));
    accounts.ObjectAt(1)->password = "new-pw";
    editor.Appended();
    EXPECT_EQ(store.items, (std::map<std::string, std::string>{{"new/pop3", "new-pw"}}));
    EXPECT_EQ(ReadFile(dir.Path() + "/Accounts.ini").find(ScramblePassword("new-pw")), std::string::npos);

    editor.Select(0);
    editor.SetInactive(true);
    EXPECT_EQ(store.items.size(), 1u);   // "old" stays in the file
    editor.Select(1);
    editor.Delete();
    EXPECT_TRUE(store.items.empty());
}

// ------------------------------------------------------- filters, killer

TEST(ListEditor, AddChangeRemoveSaveAtOnce)
{
    TempDir dir;
    TFilterList filters;
    Settings s;
    s.max_size_text = "abc";   // as typed, even when the dialog is cancelled later
    StringListEditor editor(filters, [&] { ASSERT_TRUE(SaveFilters(dir.Path(), filters, s.max_size_text, true)); });
    const std::string path = dir.Path() + "/QoFilter.ini";

    editor.Add();                                   // empty edit: nothing
    EXPECT_FALSE(std::ifstream(path).good());
    editor.Edit = "viagra";
    editor.Add();
    editor.Edit = "viagra";
    editor.Add();                                   // twice: two entries
    EXPECT_EQ(editor.Edit, "");
    EXPECT_EQ(editor.Selected(), 1);
    EXPECT_EQ(ReadFile(path), "\r\n[Filter1]\r\nstring=viagra\r\n\r\n[Filter2]\r\nstring=viagra\r\n"
                              "\r\n[Misc]\r\nmax_size=abc\r\nauth_fltr= 1\r\n");
    editor.Select(0);
    EXPECT_EQ(editor.Edit, "viagra");
    editor.Edit = "cheap";
    editor.Change();
    editor.Change();                                // same entry again
    EXPECT_EQ(editor.Edit, "cheap");
    EXPECT_EQ(editor.Selected(), 0);
    EXPECT_EQ(filters.Items(), (std::vector<std::string>{"cheap", "viagra"}));
    editor.Remove();
    EXPECT_EQ(editor.Selected(), 0);
    EXPECT_EQ(editor.Edit, "");
    editor.Select(0);
    EXPECT_EQ(editor.Edit, "viagra");
    editor.Remove();
    EXPECT_EQ(editor.Selected(), -1);
    EXPECT_EQ(ReadFile(path), "\r\n[Misc]\r\nmax_size=abc\r\nauth_fltr= 1\r\n");
    editor.Remove();                                // nothing selected: nothing
    editor.Edit = "x";
    editor.Change();
    EXPECT_TRUE(filters.Empty());
}

// An entry of blanks only reads back as the end of the list (the reader
// trims values and stops at the first empty entry), so it would drop every
// later entry at the next start: refused, the file left as it was.
TEST(ListEditor, BlankEntriesAreRefused)
{
    using O = StringListEditor::Outcome;
    struct Case {
        const char* edit;
        bool change;   // Change on line 0, else Add
        O outcome;
    };
    const Case cases[] = {
        {"   ", false, O::Blank}, {" \t ", false, O::Blank}, {"", false, O::Nothing},
        {"  ", true, O::Blank},   {"", true, O::Nothing},
        // Blanks round a word are trimmed on reading: nothing is lost.
        {" casino ", false, O::Done}, {" casino ", true, O::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.edit + "'" + (c.change ? " change" : " add"));
        TempDir dir;
        TFilterList filters;
        filters.Append("first");
        filters.Append("last");
        StringListEditor editor(filters, [&] { ASSERT_TRUE(SaveFilters(dir.Path(), filters, "0", false)); });
        editor.Select(0);
        editor.Edit = c.edit;
        EXPECT_EQ(c.change ? editor.Change() : editor.Add(), c.outcome);
        if (c.outcome != O::Done) {
            EXPECT_EQ(filters.Items(), (std::vector<std::string>{"first", "last"}));
            EXPECT_FALSE(std::ifstream(dir.Path() + "/QoFilter.ini").good());
            continue;
        }
        TFilterList again;
        Settings s;
        ReadFilters(dir.Path(), again, s);
        EXPECT_EQ(again.Items(), c.change ? (std::vector<std::string>{"casino", "last"})
                                          : (std::vector<std::string>{"first", "last", "casino"}));
    }
}

// -------------------------------------------------------------- reminders

double Day(int y, int m, int d)
{
    double out = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, out));
    return out;
}

TEST(Reminders, SortKeepsSameDayOrderWhateverTheTime)
{
    TRemindList list;
    struct R {
        const char* text;
        int day, hour;
    };
    for (R r : {R{"a", 5, 23}, R{"b", 1, 12}, R{"c", 5, 1}}) {
        auto rem = std::make_unique<TRemind>();
        rem->text = r.text;
        rem->date = Day(2026, 3, r.day);
        TryEncodeTime(r.hour, 0, 0, rem->time);
        list.Append("", std::move(rem));
    }
    SortReminders(list);
    std::vector<std::string> order;
    for (int i = 0; i < list.Count(); ++i)
        order.push_back(list.ObjectAt(i)->text);
    EXPECT_THAT(order, ElementsAre("b", "a", "c"));
}

TEST(Reminders, EditorAddsAtTheEndAndSavesEachChange)
{
    TempDir dir;
    TRemindList list;
    int saves = 0;
    ReminderEditor editor(list, [&] {
        ++saves;
        ASSERT_TRUE(SaveReminders(dir.Path(), list));
    });
    editor.Add("later", Day(2026, 3, 9), 14, 5, 2);
    editor.Add("", Day(2026, 3, 1), 8, 0, 0);          // empty text: nothing
    editor.Add("earlier", Day(2026, 3, 1), 8, 0, 9);   // a repeat out of range is the last kind
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(list.ObjectAt(1)->text, "earlier");      // not sorted on add
    EXPECT_EQ(list.ObjectAt(1)->rappel, 4);
    const TRemind* r = editor.Select(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(DecodeTime(r->time).minute, 5);
    EXPECT_EQ(DecodeTime(r->time).second, 0);

    editor.Show();                                      // the tab: sorted, no selection
    EXPECT_EQ(editor.Selected(), -1);
    EXPECT_EQ(list.ObjectAt(0)->text, "earlier");
    EXPECT_EQ(saves, 2);                                // sorting alone writes nothing
    editor.Select(1);
    EXPECT_FALSE(editor.Rename(""));
    EXPECT_EQ(list.ObjectAt(1)->text, "later");
    EXPECT_TRUE(editor.Rename("renamed"));
    editor.Modify("changed", Day(2026, 4, 1), 9, 30, 1);
    EXPECT_EQ(list.ObjectAt(1)->text, "changed");
    EXPECT_EQ(list.ObjectAt(1)->rappel, 1);
    editor.Delete();
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(saves, 5);
    EXPECT_EQ(ReadFile(dir.Path() + "/QoRemind.ini").find("later"), std::string::npos);
    editor.Delete();                                    // nothing selected
    EXPECT_EQ(saves, 5);
}

// A reminder whose text trims to nothing ends the list when QoRemind.ini is
// read (every later reminder is dropped): such a text is refused on Add,
// Change (also empty, where the dialog once took it) and in-place rename,
// and the file keeps every reminder.
TEST(Reminders, BlankTextsAreRefused)
{
    using O = ReminderEditor::Outcome;
    struct Case {
        const char* text;
        bool modify;   // Change on row 0, else Add
        O outcome;
    };
    const Case cases[] = {
        {"   ", false, O::Blank}, {"", false, O::Nothing}, {"", true, O::Blank},
        {" \t", true, O::Blank},  {" call Ann ", false, O::Done}, {"call Bob", true, O::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'" + (c.modify ? " change" : " add"));
        TempDir dir;
        TRemindList list;
        for (const char* text : {"first", "last"}) {
            auto r = std::make_unique<TRemind>();
            r->text = text;
            r->date = Day(2026, 3, 1);
            list.Append("", std::move(r));
        }
        ReminderEditor editor(list, [&] { ASSERT_TRUE(SaveReminders(dir.Path(), list)); });
        editor.Select(0);
        const O got = c.modify ? editor.Modify(c.text, Day(2026, 3, 2), 8, 0, 0)
                               : editor.Add(c.text, Day(2026, 3, 2), 8, 0, 0);
        EXPECT_EQ(got, c.outcome);
        if (c.outcome != O::Done) {
            EXPECT_EQ(list.Count(), 2);
            EXPECT_EQ(list.ObjectAt(0)->text, "first");
            EXPECT_FALSE(std::ifstream(dir.Path() + "/QoRemind.ini").good());
            continue;
        }
        TRemindList again;
        ReadReminders(dir.Path(), again);
        EXPECT_EQ(again.Count(), c.modify ? 2 : 3);
    }
    TRemindList list;
    auto r = std::make_unique<TRemind>();
    r->text = "kept";
    list.Append("", std::move(r));
    int saves = 0;
    ReminderEditor editor(list, [&] { ++saves; });
    editor.Select(0);
    EXPECT_FALSE(editor.Rename("  "));
    EXPECT_EQ(list.ObjectAt(0)->text, "kept");
    EXPECT_EQ(saves, 0);
}

// A repeat code this version does not know (QoRemind.ini from another
// version or a hand edit) is shown as it stands and written back as it was
// unless the user picks a repeat; the repeat box then gives back the index
// it was loaded with.
TEST(Reminders, UnknownRepeatIsKeptUnlessChanged)
{
    struct Case {
        int picked;         // the repeat box's index on Change
        const char* line;   // what QoRemind.ini then holds
    };
    for (const Case& c : {Case{7, "rappel = 7"}, Case{4, "rappel = 4"}, Case{1, "rappel = 1"}}) {
        SCOPED_TRACE(c.picked);
        TempDir dir;
        WriteFile(dir.Path() + "/QoRemind.ini", "\r\n[Memo1]\r\ndate =2026:3:5\r\ntime =9:5\r\ntext =odd\r\nrappel = 7\r\n");
        TRemindList list;
        ReadReminders(dir.Path(), list);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(ReminderEditor::RepeatText(list.ObjectAt(0)->rappel), "7");
        ReminderEditor editor(list, [&] { ASSERT_TRUE(SaveReminders(dir.Path(), list)); });
        const TRemind* r = editor.Select(0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(editor.Modify("odd", r->date, 9, 5, c.picked), ReminderEditor::Outcome::Done);
        EXPECT_NE(ReadFile(dir.Path() + "/QoRemind.ini").find(std::string(c.line) + "\r\n"), std::string::npos)
            << ReadFile(dir.Path() + "/QoRemind.ini");
    }
    EXPECT_EQ(ReminderEditor::RepeatText(4), "年");
}

// ------------------------------------------------------------- skin info

TEST(SkinInfoFile, KeysAnywhereInAnyCaseLaterLinesWin)
{
    TempDir dir;
    const std::string path = dir.Path() + "/skin.ini";
    WriteFile(path,
              "[Info]\r\nSkin_Name = Old\r\n; my SKIN_NAME=Blue sky  \r\nskin_author=Ann\r\nskin_mail=\r\n"
              "skin_web = www.a.org/x, www.b.org\r\nskin_info = a = b\r\n");
    std::optional<SkinInfo> info = ReadSkinInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Blue sky");
    EXPECT_EQ(info->author, "Ann");
    EXPECT_EQ(info->mail, "");
    EXPECT_EQ(info->web, "www.a.org/x");
    EXPECT_EQ(info->info, "a = b");
    EXPECT_FALSE(ReadSkinInfo(dir.Path() + "/missing.ini"));
}

}  // namespace
