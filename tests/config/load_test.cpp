/*
 * Tests reading the settings folder at start and the rules of each settings file. LitConfig reads
 * Mirla.ini first, then Accounts.ini and the filter, killer and reminder files, into a Settings
 * object and a SharedLists. It returns a StartLoad that is false when the start ends, with an
 * Ended reason, and that carries the effects to apply and any error from saving. When Accounts.ini
 * is missing, LitConfig calls the AccountWizard and writes the accounts it returns. The Wizard
 * helper counts its calls and can end the start. Other tests check ReadAccounts, ReadFilters,
 * ReadKiller, ReadReminders and ReadMirlaIni directly, and the BadInput tests feed random bytes,
 * NUL bytes, huge lines and folders in place of files.
 */
#include "config/ConfigFiles.h"
#include "config/DateTime.h"
#include "config/PasswordScrambler.h"
#include "TestDir.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Encodes a date in the double form used for reminders. A failed encode fails the test and returns
// -1.
double Date(int y, int m, int d)
{
    double out = -1;
    EXPECT_TRUE(TryEncodeDate(y, m, d, out));
    return out;
}

// Encodes hours and minutes, with zero seconds, in the same double form used for reminders.
double Time(int h, int m)
{
    double out = -1;
    EXPECT_TRUE(TryEncodeTime(h, m, 0, out));
    return out;
}

// The smallest Mirla.ini that lets the start go on: only current_skin, with no trailing slash.
const char* kMinimalMirla = "current_skin = /skins/Blue\r\n";

}  // namespace

// A wizard that records that it ran and fills the list as told.
struct Wizard {
    // Counts calls, so tests can show whether LitConfig asked the wizard.
    int runs = 0;
    // When set, fills the account list and the default index the way a user would.
    std::function<void(TAccountList&, uint8_t&)> fill;
    // When true, the wizard returns false, which ends the start as a logout would.
    bool endInWizard = false;
    // The returned lambda captures this, so the Wizard must outlive the LitConfig call that uses
    // it.
    AccountWizard operator()()
    {
        return [this](TAccountList& accounts, uint8_t& def) {
            ++runs;
            if (fill)
                fill(accounts, def);
            return !endInWizard;
        };
    }
};

TEST(LitConfig, MissingCurrentSkinIsFatalAndLoadsNothingElse)
{
    // Three cases: no Mirla.ini, no current_skin key, and a value of blanks only. Each must end
    // before the wizard runs and before QoFilter.ini, which holds an entry, is read.
    for (const char* mirla : {static_cast<const char*>(nullptr), "autocheck =1\r\n", "current_skin =   \r\n"}) {
        TestDir dir;
        if (mirla)
            dir.Write("Mirla.ini", mirla);
        dir.Write("QoFilter.ini", "[Filter1]\r\nstring=spam\r\n");
        Wizard wizard;
        Settings s;
        SharedLists lists;
        const StartLoad load = LitConfig(dir.path(), s, lists, wizard());
        EXPECT_FALSE(load);
        EXPECT_EQ(load.ended, StartLoad::Ended::MissingSkin);
        EXPECT_EQ(wizard.runs, 0);
        EXPECT_TRUE(lists.FilterList.Empty());
    }
}

TEST(LitConfig, DefaultsWhenOnlyCurrentSkinIsThere)
{
    TestDir dir;
    dir.Write("Mirla.ini", kMinimalMirla);
    dir.Write("Accounts.ini", "");
    Settings s;
    // DefaultAccount starts at 7 to show that loading an empty Accounts.ini resets it to 0.
    s.DefaultAccount = 7;
    SharedLists lists;
    const StartLoad load = LitConfig(dir.path(), s, lists, {});
    ASSERT_TRUE(load);

    Settings expected;
    expected.current_skin = "/skins/Blue/";   // the trailing "/" is added
    // With no skin_dir key, skin_dir is the settings folder plus "/skins".
    expected.skin_dir = dir.path() + "/skins";
    expected.DefaultAccount = 0;
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.timeout, 5000);
    // The effects at start match EffectsOf with no earlier settings and no reminders. 30 ms is
    // speed 0's interval, the speed a default Settings has.
    EXPECT_EQ(load.effects, EffectsOf(nullptr, expected, false));
    EXPECT_EQ(load.effects.ScrollIntervalMs, 30);
    EXPECT_FALSE(load.effects.OnTop);
    EXPECT_TRUE(load.effects.HotKeys.empty());
    EXPECT_TRUE(load.saveError.empty());
}

TEST(LitConfig, EffectsFollowTheSettings)
{
    TestDir dir;
    // Speed 2 gives a 5 ms interval. With both keys set, the killer key takes slot 0 and QoHK slot
    // 1. The mixed-case keys are still recognised.
    dir.Write("Mirla.ini", "current_skin = /s/\r\nspeed = 2\r\nontop =1\r\nremind =1\r\npkiller =1\r\n"
                           "HotKey = Maj+Ctrl+K\r\nQoHK = Maj+Ctrl+Q\r\n");
    dir.Write("Accounts.ini", "");
    // One reminder exists, so with remind on the reminder watcher runs.
    dir.Write("QoRemind.ini", "[Memo1]\r\ndate =2003:3:5\r\ntime =9:5\r\ntext =call\r\n");
    Settings s;
    SharedLists lists;
    StartLoad load = LitConfig(dir.path(), s, lists, {});
    ASSERT_TRUE(load);
    EXPECT_EQ(load.effects.ScrollIntervalMs, 5);
    EXPECT_TRUE(load.effects.OnTop);
    EXPECT_TRUE(load.effects.TimeMemoRuns);
    EXPECT_TRUE(load.effects.PopupKillerRuns);
    EXPECT_EQ(load.effects.HotKeys,
              (std::vector<SettingsEffects::HotKey>{{0, "Maj+Ctrl+K"}, {1, "Maj+Ctrl+Q"}}));

    // remind on but no reminders, and a speed that leaves the interval alone
    dir.Write("Mirla.ini", "current_skin = /s/\r\nspeed = 3\r\nremind =1\r\n");
    dir.Write("QoRemind.ini", "");
    SharedLists lists2;
    load = LitConfig(dir.path(), s, lists2, {});
    ASSERT_TRUE(load);
    EXPECT_FALSE(load.effects.ScrollIntervalMs);
    EXPECT_FALSE(load.effects.TimeMemoRuns);
    EXPECT_FALSE(load.effects.PopupKillerRuns);
    EXPECT_FALSE(load.effects.OnTop);
    EXPECT_TRUE(load.effects.HotKeys.empty());
}

TEST(LitConfig, MissingAccountsRunsTheWizardAndWritesItsAccounts)
{
    TestDir dir;
    dir.Write("Mirla.ini", kMinimalMirla);
    Wizard wizard;
    // One account named "home" is added, and 0, the first account, becomes the default.
    wizard.fill = [](TAccountList& list, uint8_t& def) {
        auto a = std::make_unique<TPOPAcc>();
        a->acc_name = "home";
        a->host_name = "pop.example.org";
        a->user_name = "joe";
        a->password = "pw";
        a->port_number = 110;
        list.Append("home", std::move(a));
        def = 0;
    };
    Settings s;
    SharedLists lists;
    ASSERT_TRUE(LitConfig(dir.path(), s, lists, wizard()));
    EXPECT_EQ(wizard.runs, 1);
    ASSERT_EQ(lists.AccountList.Count(), 1);
    // An account loaded at start gets a last_count of -2, as ReadRules also shows for accounts
    // read from the file.
    EXPECT_EQ(lists.AccountList.ObjectAt(0)->last_count, -2);

    // Reading the file back shows the wizard's account was written and its password comes back as
    // given.
    TAccountList again;
    Settings s2;
    ASSERT_TRUE(ReadAccounts(dir.path(), again, s2));
    ASSERT_EQ(again.Count(), 1);
    EXPECT_EQ(again.ObjectAt(0)->password, "pw");
}

// A logout while the wizard is up ends the start there: nothing is written,
// so the next start asks again.
TEST(LitConfig, EndingDuringTheWizardWritesNothing)
{
    TestDir dir;
    dir.Write("Mirla.ini", kMinimalMirla);
    Wizard wizard;
    wizard.endInWizard = true;
    Settings s;
    SharedLists lists;
    const StartLoad load = LitConfig(dir.path(), s, lists, wizard());
    EXPECT_FALSE(load);
    EXPECT_EQ(load.ended, StartLoad::Ended::InWizard);
    EXPECT_EQ(wizard.runs, 1);
    // Neither Accounts.ini nor a change to Mirla.ini is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("Accounts.ini")));
    EXPECT_EQ(dir.Read("Mirla.ini"), kMinimalMirla);
}

TEST(LitConfig, WizardAccountsThatCannotBeWrittenAreReported)
{
    TestDir dir;
    dir.Write("Mirla.ini", kMinimalMirla);
    Wizard wizard;
    // A folder in the way of Accounts.ini cannot be replaced by a file.
    wizard.fill = [&](TAccountList& list, uint8_t&) {
        auto a = std::make_unique<TPOPAcc>();
        a->acc_name = a->user_name = "x";
        list.Append("x", std::move(a));
        // The folder is created during the wizard run, so it is in the way only when LitConfig
        // writes the accounts afterwards.
        std::filesystem::create_directory(dir.File("Accounts.ini"));
    };
    Settings s;
    SharedLists lists;
    const StartLoad load = LitConfig(dir.path(), s, lists, wizard());
    // A failed save does not end the start; it is reported in saveError.
    ASSERT_TRUE(load);
    EXPECT_EQ(wizard.runs, 1);
    EXPECT_THAT(load.saveError, HasSubstr("Accounts.ini"));
    EXPECT_EQ(lists.AccountList.Count(), 1);   // the accounts stay in memory

    // A folder named Accounts.ini is an existing entry: no wizard at the next start.
    Wizard again;
    SharedLists lists2;
    ASSERT_TRUE(LitConfig(dir.path(), s, lists2, again()));
    EXPECT_EQ(again.runs, 0);
}

// A port line missing or no port: the default follows the account's kind
// and protection.
TEST(Accounts, DefaultPortFollowsTheKind)
{
    // The cases show: a missing port or a port of 0 takes the default; only IMAP with security
    // "TLS", in either case, moves to 993; security "tls" on POP3 and starttls on IMAP keep the
    // plain ports.
    struct Case {
        const char* keys;
        int port;
    } cases[] = {
        {"", 110},
        {"security = tls\r\n", 110},
        {"protocol = imap\r\n", 143},
        {"protocol = imap\r\nsecurity = starttls\r\n", 143},
        {"protocol = imap\r\nsecurity = TLS\r\n", 993},
        {"protocol = imap\r\nsecurity = tls\r\nport_number = 0\r\n", 993},
        {"protocol = imap\r\nsecurity = tls\r\nport_number = 1993\r\n", 1993},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TestDir dir;
        // The same three required keys in every case, with the case's keys appended at the end of
        // the section.
        dir.Write("Accounts.ini", std::string("\r\n[Account1]\r\nacc_name = a\r\nhost_name = h\r\nuser_name = u\r\n") +
                                      c.keys);
        TAccountList list;
        Settings s;
        ASSERT_TRUE(ReadAccounts(dir.path(), list, s));
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.ObjectAt(0)->port_number, c.port);
    }
}

TEST(Accounts, ReadRules)
{
    TestDir dir;
    // Account 2 has an empty user_name and is skipped, but numbering goes on to Account3. Account4
    // does not exist, so reading stops and Account5 is never read. Two [Default] sections give 2
    // and 5, and values such as "TLS " and "IMAP " carry trailing blanks that must be trimmed.
    dir.Write("Accounts.ini",
              "\r\n[Account1]\r\nacc_name = one\r\nhost_name = h1\r\nuser_name = u1\r\npassword = " +
                  ScramblePassword("p1") +
                  "\r\nport_number = 995\r\ninactive = 1\r\nauth_name =Joe\r\nauth_addr =joe@x\r\n"
                  "isign = 1\r\n"   // no web, no auth_sign: taken from account 3
                  "[Default]\r\nDef = 2\r\n"
                  "\r\n[Account2]\r\nacc_name = nouser\r\nuser_name = \r\n"
                  "\r\n[Account3]\r\nacc_name = three\r\nhost_name = h3\r\nuser_name = u3\r\n"
                  "port_number = abc\r\nauth_sign =sig.txt\r\nweb =2\r\n"
                  "security = TLS \r\ncert_sha256 = AB:CD\r\nsmtp_user = s3\r\nsmtp_password = " +
                  ScramblePassword("sp3") + "\r\n"
                  "protocol = IMAP \r\nimap_folder = Lists.dev \r\npop3_count = unseen\r\n"
                  "[Default]\r\nDef = 5\r\n"
                  "\r\n[Account5]\r\nacc_name = unreachable\r\nuser_name = u5\r\n");
    TAccountList list;
    Settings s;
    ASSERT_TRUE(ReadAccounts(dir.path(), list, s));
    ASSERT_EQ(list.Count(), 2);   // account 2 has no user: skipped; account 4 missing: end
    EXPECT_EQ(list.NameAt(0), "one");
    EXPECT_EQ(list.NameAt(1), "three");
    const TPOPAcc& a = *list.ObjectAt(0);
    EXPECT_EQ(a.host_name, "h1");
    EXPECT_EQ(a.password, "p1");
    EXPECT_EQ(a.port_number, 995);
    EXPECT_TRUE(a.inactive);
    EXPECT_EQ(a.auth_name, "Joe");
    EXPECT_EQ(a.auth_addr, "joe@x");
    EXPECT_TRUE(a.isign);
    EXPECT_EQ(a.web, 2);                  // borrowed from a later section, as the format is read
    EXPECT_EQ(a.auth_sign, "sig.txt");
    EXPECT_EQ(a.last_count, -2);
    const TPOPAcc& c = *list.ObjectAt(1);
    EXPECT_EQ(c.port_number, 993);        // unparsable: IMAP over TLS's port
    EXPECT_EQ(c.password, "");            // never borrowed from another account
    EXPECT_EQ(c.security, "TLS");
    EXPECT_EQ(c.cert_sha256, "AB:CD");
    EXPECT_EQ(a.security, "");            // neither borrowed from account 3
    EXPECT_EQ(a.cert_sha256, "");
    EXPECT_EQ(c.smtp_user, "s3");
    EXPECT_EQ(c.smtp_password, "sp3");
    EXPECT_EQ(a.smtp_user, "");           // an SMTP login is never lent either
    EXPECT_EQ(a.smtp_password, "");
    EXPECT_EQ(c.protocol, "IMAP");
    EXPECT_EQ(c.imap_folder, "Lists.dev");
    EXPECT_EQ(c.pop3_count, "unseen");
    EXPECT_EQ(a.protocol, "");            // account 1 stays POP3, its count the total
    EXPECT_EQ(a.imap_folder, "");
    EXPECT_EQ(a.pop3_count, "");
    EXPECT_EQ(s.DefaultAccount, 2);       // the first [Default]
}

// Every account's keys, a password only in some sections and "web" only in
// every thousandth, so that most lookups go past many later sections.
TEST(Accounts, TenThousandAccounts)
{
    TestDir dir;
    std::string text;
    // Ten thousand sections: odd-numbered ones have a password, and every thousandth one has web.
    for (int n = 1; n <= 10000; ++n) {
        const std::string num = std::to_string(n);
        text += "[Account" + num + "]\r\nacc_name = a" + num + "\r\nhost_name = h" + num +
                "\r\nuser_name = u" + num + "\r\nport_number = " + std::to_string(1000 + n) + "\r\n";
        if (n % 2)
            text += "password = " + ScramblePassword("p" + num) + "\r\n";
        if (n % 1000 == 0)
            text += "web = " + std::to_string(n / 1000) + "\r\n";
    }
    dir.Write("Accounts.ini", text);
    TAccountList list;
    Settings s;
    ASSERT_TRUE(ReadAccounts(dir.path(), list, s));
    ASSERT_EQ(list.Count(), 10000);
    // The sampled numbers lie on both sides of the thousand boundaries, where a borrowed web value
    // changes.
    for (int n : {1, 2, 999, 1000, 1001, 5000, 9999, 10000}) {
        const std::string num = std::to_string(n);
        const TPOPAcc& a = *list.ObjectAt(n - 1);
        EXPECT_EQ(list.NameAt(n - 1), "a" + num);
        EXPECT_EQ(a.host_name, "h" + num);
        EXPECT_EQ(a.user_name, "u" + num);
        EXPECT_EQ(a.port_number, 1000 + n);
        EXPECT_EQ(a.password, n % 2 ? "p" + num : "") << n;    // never from the next section
        // For n = 1001 the next section with web is Account2000, which has web = 2, and (1001 +
        // 999) / 1000 = 2. For n = 1000 the section's own web = 1 is used.
        EXPECT_EQ(a.web, (n + 999) / 1000) << n;                // from the next section that has it
    }
}

TEST(Accounts, MissingFileIsReportedAndEmptyFileGivesNoAccounts)
{
    TestDir dir;
    TAccountList list;
    Settings s;
    // A missing Accounts.ini gives false, which is how LitConfig knows to run the wizard; an empty
    // file gives true with no accounts.
    EXPECT_FALSE(ReadAccounts(dir.path(), list, s));
    dir.Write("Accounts.ini", "");
    EXPECT_TRUE(ReadAccounts(dir.path(), list, s));
    EXPECT_TRUE(list.Empty());
}

TEST(Lists, FilterKillerAndReminderFilesEndAtTheFirstEmptyEntry)
{
    TestDir dir;
    // Filter2's empty string ends the list, so "casino" in Filter3 is never read. [Misc] is still
    // read: " 12 " gives max_size 12 and max_size_text "12".
    dir.Write("QoFilter.ini", "\r\n[Filter1]\r\nstring=viagra\r\n\r\n[Filter2]\r\nstring=\r\n"
                              "\r\n[Filter3]\r\nstring=casino\r\n\r\n[Misc]\r\nmax_size= 12 \r\nauth_fltr= 1\r\n");
    dir.Write("QoKiller.ini", "\r\n[Filter1]\r\nstring=Ad window\r\n\r\n[Filter2]\r\nstring=Popup\r\n");
    // Memo2 has 30 February, hour 25 and a rappel that is not a number. Memo3 has a date and time
    // without all their parts. Memo4's empty text ends the list, so Memo5 is never read.
    dir.Write("QoRemind.ini",
              "\r\n[Memo1]\r\ndate =2003:3:5\r\ntime =9:5\r\ntext =dentist\r\nrappel = 2\r\n"
              "\r\n[Memo2]\r\ndate =2003:2:30\r\ntime =25:00\r\ntext =bad date\r\nrappel = x\r\n"
              "\r\n[Memo3]\r\ndate =2003\r\ntime =7\r\ntext =no parts\r\n"
              "\r\n[Memo4]\r\ntext =\r\n"
              "\r\n[Memo5]\r\ntext =never read\r\n");
    TFilterList filters;
    TKillerList killer;
    TRemindList reminds;
    Settings s;
    ReadFilters(dir.path(), filters, s);
    ReadKiller(dir.path(), killer);
    ReadReminders(dir.path(), reminds);

    EXPECT_EQ(filters.Items(), std::vector<std::string>{"viagra"});
    EXPECT_EQ(s.max_size, 12);
    EXPECT_EQ(s.max_size_text, "12");
    EXPECT_TRUE(s.auth_fltr);
    EXPECT_EQ(killer.Items(), (std::vector<std::string>{"Ad window", "Popup"}));

    ASSERT_EQ(reminds.Count(), 3);
    // Reminders are stored under empty names; only their objects carry the data.
    EXPECT_EQ(reminds.NameAt(0), "");
    const TRemind& r = *reminds.ObjectAt(0);
    EXPECT_EQ(r.date, Date(2003, 3, 5));
    EXPECT_EQ(r.time, Time(9, 5));
    EXPECT_EQ(r.text, "dentist");
    EXPECT_EQ(r.rappel, 2);
    for (int i : {1, 2}) {   // parts that do not parse or do not exist are zero
        EXPECT_EQ(reminds.ObjectAt(i)->date, 0.0) << i;
        EXPECT_EQ(reminds.ObjectAt(i)->time, 0.0) << i;
        EXPECT_EQ(reminds.ObjectAt(i)->rappel, 0) << i;
    }
}

TEST(MirlaIni, ValuesAndDefaults)
{
    TestDir dir;
    // The timeout is given in seconds and stored in milliseconds. Values are trimmed at both ends
    // but keep their inner blanks, and keys match in any case, as POSY shows.
    dir.Write("Mirla.ini",
              "current_skin = /a/b\r\nminutes = abc\r\ntimeout = 30\r\nposX = -5\r\nPOSY=7\r\n"
              "autocheck =1\r\nplaysnd = 1 \r\nfilter =true\r\nwavsnd =  /snd/new mail.wav \r\n"
              "my_mail_client =  /usr/bin/thunderbird,-compose  \r\nskin_dir = /my/skins\r\n"
              "smtpport =587\r\nHotKey = Maj+Ctrl+A\r\nqohk = Maj+Ctrl+B\r\nminutes = 9\r\n");
    Settings s;
    ReadMirlaIni(dir.path(), s);
    EXPECT_EQ(s.current_skin, "/a/b/");
    EXPECT_EQ(s.minutes, 1);   // first occurrence wins even when it does not parse
    EXPECT_EQ(s.timeout, 30000);
    EXPECT_EQ(s.posx, -5);     // kept as stored; the skin loader clamps to the screen
    EXPECT_EQ(s.posy, 7);
    // The reminder window's position is not in the file, so its defaults of 50 and 100 apply.
    EXPECT_EQ(s.memo_posx, 50);
    EXPECT_EQ(s.memo_posy, 100);
    EXPECT_TRUE(s.autocheck);
    EXPECT_TRUE(s.playsnd);
    EXPECT_FALSE(s.filter);   // only "1" is on
    EXPECT_EQ(s.wavsnd, "/snd/new mail.wav");
    EXPECT_EQ(s.my_mail_client, "/usr/bin/thunderbird,-compose");
    EXPECT_EQ(s.skin_dir, "/my/skins");
    EXPECT_EQ(s.smtpport, 587);
    EXPECT_EQ(s.min_scroll, 20);
    EXPECT_EQ(s.hotkey, "Maj+Ctrl+A");
    EXPECT_EQ(s.qohk, "Maj+Ctrl+B");
    EXPECT_FALSE(s.status_fallback);   // older files keep the bitmap-only status line
    EXPECT_FALSE(s.notify);            // and stay silent on the desktop
    EXPECT_EQ(s.smtp_security, "");      // older files keep the classic SMTP dialogue
    EXPECT_FALSE(s.smtp_auth);
    EXPECT_EQ(s.smtp_cert_sha256, "");
    EXPECT_EQ(s.hotmail_url, "https://login.live.com");
    EXPECT_EQ(s.yahoo_url, "https://login.yahoo.com");
    EXPECT_TRUE(s.confirm_delete);     // and ask before deleting on the server

    // 99999999 seconds overflows as milliseconds, so the value falls back to the 5000 ms default
    // rather than wrapping.
    dir.Write("Mirla.ini", "timeout = 99999999\r\n");   // seconds that overflow milliseconds
    ReadMirlaIni(dir.path(), s);
    EXPECT_EQ(s.timeout, 5000);

    // Only "1" turns the status fallback on. The key matches in any case and the value is trimmed,
    // so "yes" stays off.
    const struct {
        const char* line;
        bool on;
    } fallback[] = {{"status_fallback =1\r\n", true}, {"STATUS_FALLBACK = 1 \r\n", true},
                    {"status_fallback =0\r\n", false}, {"status_fallback =yes\r\n", false}};
    for (const auto& c : fallback) {
        dir.Write("Mirla.ini", c.line);
        ReadMirlaIni(dir.path(), s);
        EXPECT_EQ(s.status_fallback, c.on) << c.line;
    }
    // notify is on only when the file sets it; older files leave it off.
    dir.Write("Mirla.ini", "notify =1\r\n");
    ReadMirlaIni(dir.path(), s);
    EXPECT_TRUE(s.notify);

    // Only a plain "0" stops the question: a mistyped value still asks.
    const struct {
        const char* line;
        bool asks;
    } confirm[] = {{"confirm_delete = 0\r\n", false}, {"CONFIRM_DELETE=0 \r\n", false},
                   {"confirm_delete = 1\r\n", true}, {"confirm_delete = no\r\n", true},
                   {"confirm_delete =\r\n", true}};
    for (const auto& c : confirm) {
        dir.Write("Mirla.ini", c.line);
        ReadMirlaIni(dir.path(), s);
        EXPECT_EQ(s.confirm_delete, c.asks) << c.line;
    }

    // The SMTP values are trimmed, so "starttls " is stored as "starttls".
    dir.Write("Mirla.ini", "smtp_security = starttls \r\nsmtp_auth = 1\r\nsmtp_cert_sha256 = 01:ab\r\n");
    ReadMirlaIni(dir.path(), s);
    EXPECT_EQ(s.smtp_security, "starttls");
    EXPECT_TRUE(s.smtp_auth);
    EXPECT_EQ(s.smtp_cert_sha256, "01:ab");

    dir.Write("Mirla.ini", "hotmail_url = http://127.0.0.1:8080 \r\nyahoo_url =\r\n");
    s.yahoo_url = "left over";   // an empty value is no value: the default
    ReadMirlaIni(dir.path(), s);
    EXPECT_EQ(s.hotmail_url, "http://127.0.0.1:8080");
    EXPECT_EQ(s.yahoo_url, Settings::kDefaultYahooUrl);
}

// Files that are not settings files at all must never stop the start: every
// value takes its default.
TEST(BadInput, EveryFileUnreadableGivesDefaults)
{
    // 300000 bytes spread over every byte value by a fixed formula, so each run sees the same
    // input.
    std::string garbage;
    for (int i = 0; i < 300000; ++i)
        garbage += char((i * 2654435761u >> 13) & 0xFF);
    std::string nuls(5000, '\0');
    // A single 3 MiB line, which starts with a valid current_skin key.
    std::string hugeLine = "current_skin = " + std::string(3 * 1024 * 1024, 'x');

    struct Case {
        const char* name;
        std::function<void(TestDir&, const std::string&)> make;
    } cases[] = {
        {"garbage", [&](TestDir& d, const std::string& f) { d.Write(f, garbage); }},
        {"nuls", [&](TestDir& d, const std::string& f) { d.Write(f, nuls); }},
        {"huge line", [&](TestDir& d, const std::string& f) { d.Write(f, hugeLine); }},
        {"folder", [&](TestDir& d, const std::string& f) { std::filesystem::create_directory(d.File(f)); }},
    };
    for (const Case& c : cases) {
        TestDir dir;
        dir.Write("Mirla.ini", kMinimalMirla);
        // Only the four list files are spoiled while Mirla.ini stays valid. The start goes on with
        // empty lists, and the wizard does not run because an Accounts.ini entry exists, even as
        // garbage or a folder.
        for (const char* f : {"Accounts.ini", "QoFilter.ini", "QoKiller.ini", "QoRemind.ini"})
            c.make(dir, f);
        Wizard wizard;
        Settings s;
        SharedLists lists;
        ASSERT_TRUE(LitConfig(dir.path(), s, lists, wizard())) << c.name;
        EXPECT_TRUE(lists.AccountList.Empty() && lists.FilterList.Empty() && lists.KillerList.Empty() &&
                    lists.RemindList.Empty())
            << c.name;
        EXPECT_EQ(s.max_size, 0) << c.name;
        EXPECT_EQ(wizard.runs, 0) << c.name;

        // Mirla.ini itself broken: the start ends with the message, no crash.
        TestDir dir2;
        // In the huge-line case the line does begin with current_skin, yet the start still ends,
        // so an over-long line is not taken as a value.
        c.make(dir2, "Mirla.ini");
        Settings s2;
        SharedLists lists2;
        EXPECT_FALSE(LitConfig(dir2.path(), s2, lists2, {})) << c.name;
    }
}

TEST(BadInput, HundredMegabyteLineInMirlaIni)
{
    TestDir dir;
    {
        std::ofstream out(dir.File("Mirla.ini"), std::ios::binary);
        out << "current_skin = /s/\r\nwavsnd = ";
        // A 1 MiB block written 100 times makes a 100 MiB wavsnd value between two ordinary lines.
        std::string chunk(1 << 20, 'w');
        for (int i = 0; i < 100; ++i)
            out << chunk;
        out << "\r\nminutes = 3\r\n";
    }
    Settings s;
    ReadMirlaIni(dir.path(), s);
    // The over-long wavsnd line is dropped, and the lines before and after it are still read.
    EXPECT_EQ(s.current_skin, "/s/");
    EXPECT_EQ(s.wavsnd, "");
    EXPECT_EQ(s.minutes, 3);
}
