/*
 * Tests how the settings become file text and are read back. The Format functions build CRLF text.
 * Mirla.ini keeps a fixed run of classic lines, then status_fallback, then newer keys that mostly
 * appear only when they differ from their defaults. Accounts each close with a [Default] section,
 * and filters, killer words and reminders are numbered sections counted from 1. The Save and Read
 * pairs write under a folder and must give back equal state. MakeAccount, MakeReminder,
 * FullSettings and Flipped build inputs with varied, non-default values.
 */
#include "config/AddressBook.h"
#include "config/ConfigFiles.h"
#include "config/DateTime.h"
#include "config/PasswordScrambler.h"
#include "TestDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

// Varies fields by n: account 2 has an empty password, account 1 has an empty auth_name, even
// numbers are inactive and web runs 1, 2, 0, 1, 2. Only accounts 3, 4 and 5 set the newer keys.
std::unique_ptr<TPOPAcc> MakeAccount(int n)
{
    auto a = std::make_unique<TPOPAcc>();
    a->acc_name = "Account " + std::to_string(n) + " \xA4\xA4";   // Big5 bytes in a name
    a->host_name = "pop" + std::to_string(n) + ".example.org";
    a->user_name = "user" + std::to_string(n);
    a->password = n == 2 ? "" : "p\xC3\xA4ss " + std::to_string(n) + "=x";
    a->port_number = 100 + n;
    a->last_count = -2;
    a->inactive = n % 2 == 0;
    a->auth_name = n == 1 ? "" : "Name " + std::to_string(n);
    a->auth_addr = "u" + std::to_string(n) + "@example.org";
    a->auth_sign = "/home/u/sig" + std::to_string(n) + ".txt";
    a->isign = n == 3;
    a->web = uint8_t(n % 3);
    // Accounts 1 and 2 keep the classic keys only, and sit before ones that
    // have the security keys, which they must not borrow when read back.
    if (n == 3) {
        a->security = "StartTLS";
        a->cert_sha256 = "ab:CD:01";
        a->smtp_user = "sender3";
        a->smtp_password = "app pw";
    }
    if (n == 4) {
        a->security = "tls";
        a->protocol = "imap";
        a->imap_folder = "Lists.Mirla dev";
    }
    if (n == 5)
        a->pop3_count = "unseen";
    return a;
}

// Date and time go through the encoders, so an impossible date fails the calling test instead of
// storing a bad day number.
std::unique_ptr<TRemind> MakeReminder(int y, int mo, int d, int h, int mi, const std::string& text, int rappel)
{
    auto r = std::make_unique<TRemind>();
    EXPECT_TRUE(TryEncodeDate(y, mo, d, r->date));
    EXPECT_TRUE(TryEncodeTime(h, mi, 0, r->time));
    r->text = text;
    r->rappel = uint8_t(rappel);
    return r;
}

// Gives each bool and number a value that shows in the classic text. current_skin and skin_dir sit
// under dir, so the round trip can save into a test folder.
Settings FullSettings(const std::string& dir)
{
    Settings s;
    s.current_skin = dir + "/skins/Blue sky/";
    s.autorun = s.autocheck = s.forcecnx = s.header_only = s.playsnd = s.reset = s.RAS_connect = s.hidden =
        s.readlg = s.sendorg = s.pkiller = true;
    s.sendto = s.autoconnect = s.disablescroll = s.autostick = s.ontop = s.icon_tray = s.run_my_client =
        s.checkall = s.filter = s.rehide = s.qomail = s.remind = false;
    s.minutes = 17;
    // timeout is written in seconds: 42000 appears as timeout = 42.
    s.timeout = 42000;
    s.posx = -3;
    s.posy = 1200;
    s.memo_posx = 7;
    s.memo_posy = 8;
    s.wavsnd = "/usr/share/sounds/new mail.wav";
    s.my_mail_client = "/usr/bin/mutt,-y";
    s.skin_dir = dir + "/skins";
    s.speed = 2;
    s.min_scroll = 33;
    s.nblg = 40;
    s.smtphost = "smtp.example.org";
    s.smtpport = 587;
    s.hotkey = "Maj+Ctrl+K";
    s.qohk = "Maj+Ctrl+Q";
    s.status_fallback = true;
    return s;
}

// Inverts each listed bool, so the round trip also covers the opposite of every value FullSettings
// chose.
Settings Flipped(Settings s)
{
    for (bool* b : {&s.autorun, &s.sendto, &s.autocheck, &s.autoconnect, &s.forcecnx, &s.disablescroll,
                    &s.autostick, &s.header_only, &s.ontop, &s.playsnd, &s.icon_tray, &s.run_my_client,
                    &s.reset, &s.checkall, &s.RAS_connect, &s.filter, &s.hidden, &s.rehide, &s.readlg,
                    &s.qomail, &s.sendorg, &s.remind, &s.pkiller, &s.status_fallback, &s.confirm_delete})
        *b = !*b;
    return s;
}

}  // namespace

TEST(Writers, MirlaIniHasTheFortyOneLinesThenOurOwnKeys)
{
    Settings s = FullSettings("/cfg");
    // Each classic key keeps its own spacing, such as autorun =1 beside forcecnx = 1, and posX,
    // HotKey and QoHK are in mixed case. The expected text must match byte for byte.
    const std::string classic =
        "current_skin = /cfg/skins/Blue sky/\r\nautorun =1\r\nsendto =0\r\nautocheck =1\r\nautoconnect =0\r\n"
        "forcecnx = 1\r\ndisablescroll = 0\r\nautostick =0\r\nheader_only =1\r\nontop =0\r\nminutes = 17\r\n"
        "timeout = 42\r\nposX = -3\r\nposY = 1200\r\nmemo_posX = 7\r\nmemo_posY = 8\r\nplaysnd =1\r\n"
        "wavsnd = /usr/share/sounds/new mail.wav\r\nicon_tray =0\r\nrun_my_client =0\r\n"
        "my_mail_client = /usr/bin/mutt,-y\r\nreset =1\r\ncheckall = 0\r\nskin_dir = /cfg/skins\r\n"
        "RAS_connect =1\r\nfilter =0\r\nhidden =1\r\nrehide =0\r\nsrv_news =0\r\nspeed = 2\r\n"
        "min_scroll = 33\r\nreadlg =1\r\nnblg =40\r\nqomail =0\r\nsmtphost =smtp.example.org\r\n"
        "smtpport =587\r\nsendorg =1\r\nremind =0\r\npkiller =1\r\nHotKey = Maj+Ctrl+K\r\nQoHK = Maj+Ctrl+Q\r\n";
    // status_fallback is written whether on or off (see the flipped check below), unlike the keys
    // further down.
    EXPECT_EQ(FormatConfig(s), classic + "status_fallback =1\r\n");

    s.smtp_security = "StartTLS";
    s.smtp_auth = true;
    s.smtp_cert_sha256 = "AB:cd";
    EXPECT_EQ(FormatConfig(s), classic + "status_fallback =1\r\nsmtp_security = StartTLS\r\nsmtp_auth = 1\r\n"
                                         "smtp_cert_sha256 = AB:cd\r\n");
    s.smtp_security = "none";   // the default is not written
    s.smtp_auth = false;
    s.smtp_cert_sha256.clear();
    EXPECT_EQ(FormatConfig(s), classic + "status_fallback =1\r\n");

    // The login servers only when moved from the defaults, which then follow
    // the program's.
    s.hotmail_url = "http://127.0.0.1:8080";
    EXPECT_EQ(FormatConfig(s), classic + "status_fallback =1\r\nhotmail_url = http://127.0.0.1:8080\r\n");
    s.hotmail_url = Settings::kDefaultHotmailUrl;
    s.yahoo_url = "https://login.yahoo.example";
    EXPECT_EQ(FormatConfig(s), classic + "status_fallback =1\r\nyahoo_url = https://login.yahoo.example\r\n");
    s.yahoo_url = Settings::kDefaultYahooUrl;

    // Notifications: written when on, so a file that never had them reads
    // back off.
    s.notify = true;
    EXPECT_EQ(FormatConfig(s), classic + "status_fallback =1\r\nnotify =1\r\n");
    s.notify = false;

    // Asking before a delete is the default: only "don't ask again" is
    // written.
    s.confirm_delete = false;
    EXPECT_EQ(FormatConfig(s), classic + "status_fallback =1\r\nconfirm_delete = 0\r\n");
    s.confirm_delete = true;

    // Flipping every bool checks that the opposite values keep the same per-key spacing.
    const std::string flipped = FormatConfig(Flipped(s));
    for (const char* line : {"autorun =0\r\n", "sendto =1\r\n", "forcecnx = 0\r\n", "disablescroll = 1\r\n",
                             "checkall = 1\r\n", "icon_tray =1\r\n", "remind =1\r\n", "status_fallback =0\r\n"})
        EXPECT_NE(flipped.find(line), std::string::npos) << line;
}

TEST(Writers, AccountsRepeatTheDefaultSectionAfterEveryAccount)
{
    TAccountList list;
    for (int n = 1; n <= 3; ++n)
        list.Append("a", MakeAccount(n));
    list.ObjectAt(1)->password = "";
    // The second argument becomes the Def value in every [Default] section, here 1.
    const std::string text = FormatAccounts(list, 1);
    const std::string first =
        "\r\n[Account1]\r\nacc_name = Account 1 \xA4\xA4\r\nhost_name = pop1.example.org\r\nuser_name = user1\r\n"
        "password = " +
        ScramblePassword("p\xC3\xA4ss 1=x") +
        "\r\nport_number = 101\r\ninactive = 0\r\nauth_name =\r\nauth_addr =u1@example.org\r\n"
        "auth_sign =/home/u/sig1.txt\r\nisign = 0\r\nweb =1\r\n[Default]\r\nDef = 1\r\n\r\n[Account2]\r\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
    // Account 2's empty password is stored as the no-password marker.
    EXPECT_NE(text.find("password = !!!!\r\n"), std::string::npos);

    // Three accounts give three [Default] sections, one after each account.
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find("[Default]\r\nDef = 1\r\n", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 3u);
    // An empty list writes nothing, not even a [Default] section.
    EXPECT_EQ(FormatAccounts(TAccountList(), 0), "");
}

TEST(Writers, SecurityKeysFollowTheClassicLinesOnlyWhenSet)
{
    TAccountList list;
    for (int n = 3; n <= 4; ++n)
        list.Append("a", MakeAccount(n));
    auto plain = MakeAccount(5);
    // An upper-case NONE is also left out, like the default.
    plain->security = "NONE";
    list.Append("a", std::move(plain));
    const std::string text = FormatAccounts(list, 0);
    // smtp_password is scrambled like the POP password.
    EXPECT_NE(text.find("web =0\r\nsecurity = StartTLS\r\ncert_sha256 = ab:CD:01\r\nsmtp_user = sender3\r\n"
                        "smtp_password = " + ScramblePassword("app pw") + "\r\n[Default]\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("web =1\r\nsecurity = tls\r\nprotocol = imap\r\nimap_folder = Lists.Mirla dev\r\n"
                        "[Default]\r\n"),
              std::string::npos);
    // "none" is the default
    EXPECT_NE(text.find("web =2\r\npop3_count = unseen\r\n[Default]\r\n"), std::string::npos);
}

TEST(Writers, FilterKillerAndReminderTexts)
{
    TFilterList filters;
    filters.Append("viagra");
    filters.Append("cheap pills");
    // Filter numbering starts at 1, [Misc] follows even when there are no filters, max_size is
    // copied as text with its leading zero, and auth_fltr becomes 1 or 0.
    EXPECT_EQ(FormatFilters(filters, "0100", true),
              "\r\n[Filter1]\r\nstring=viagra\r\n\r\n[Filter2]\r\nstring=cheap pills\r\n"
              "\r\n[Misc]\r\nmax_size=0100\r\nauth_fltr= 1\r\n");
    EXPECT_EQ(FormatFilters(TFilterList(), "", false), "\r\n[Misc]\r\nmax_size=\r\nauth_fltr= 0\r\n");

    TKillerList killer;
    killer.Append("Casino");
    EXPECT_EQ(FormatKiller(killer), "\r\n[Filter1]\r\nstring=Casino\r\n");
    // Unlike filters, an empty killer list gives empty text with no trailing section.
    EXPECT_EQ(FormatKiller(TKillerList()), "");

    TRemindList reminds;
    reminds.Append("", MakeReminder(2003, 3, 5, 9, 5, "dentist", 3));
    reminds.Append("", MakeReminder(2026, 12, 31, 23, 59, "new year", 4));
    // Dates and times are written without zero padding: 9:05 becomes 9:5.
    EXPECT_EQ(FormatReminders(reminds),
              "\r\n[Memo1]\r\ndate =2003:3:5\r\ntime =9:5\r\ntext =dentist\r\nrappel = 3\r\n"
              "\r\n[Memo2]\r\ndate =2026:12:31\r\ntime =23:59\r\ntext =new year\r\nrappel = 4\r\n");
}

TEST(Writers, LineBreaksInsideValuesCannotAddLines)
{
    TKillerList killer;
    killer.Append("one\r\n[Filter2]\r\nstring=injected");
    const std::string text = FormatKiller(killer);
    // Each CR and LF inside a value becomes a blank, so the injected header stays part of the
    // first value.
    EXPECT_EQ(text, "\r\n[Filter1]\r\nstring=one  [Filter2]  string=injected\r\n");
}

TEST(Writers, DeletedReminderLeavesNoGapInTheNumbering)
{
    TestDir dir;
    TRemindList reminds;
    for (int i = 1; i <= 3; ++i)
        reminds.Append("", MakeReminder(2020, 1, i, 8, 0, "r" + std::to_string(i), 0));
    // Deleting the middle reminder leaves r1 and r3, which are saved as [Memo1] and [Memo2] and
    // read back in that order.
    reminds.DeleteAt(1);
    ASSERT_TRUE(SaveReminders(dir.path(), reminds));
    TRemindList back;
    ReadReminders(dir.path(), back);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.ObjectAt(0)->text, "r1");
    EXPECT_EQ(back.ObjectAt(1)->text, "r3");
    EXPECT_NE(dir.Read("QoRemind.ini").find("[Memo2]\r\ndate =2020:1:3"), std::string::npos);
}

// Writing a file and reading it back gives the same state, for every file.
TEST(RoundTrip, EverySettingsFile)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> check;
    } cases[] = {
        {"Mirla.ini",
         [](const std::string& dir) {
             Settings secure = FullSettings(dir);
             secure.smtp_security = "tls";
             secure.smtp_auth = true;
             secure.smtp_cert_sha256 = "AB:cd:01";
             for (Settings s : {FullSettings(dir), Flipped(FullSettings(dir)), secure}) {
                 ASSERT_TRUE(SaveConfig(dir, s));
                 Settings back;
                 // max_size is set from s before reading, so the equality check does not depend on
                 // ReadMirlaIni filling it.
                 back.max_size = s.max_size;
                 ReadMirlaIni(dir, back);
                 EXPECT_EQ(back, s);
             }
         }},
        {"Accounts.ini",
         [](const std::string& dir) {
             TAccountList list;
             for (int n = 1; n <= 5; ++n)
                 list.Append(MakeAccount(n)->acc_name, MakeAccount(n));
             // Names need not be unique, and the duplicate must come back as its own entry.
             list.Append("Account 1 \xA4\xA4", MakeAccount(1));   // a duplicate name
             auto odd = MakeAccount(9);
             std::string every;
             // The password holds bytes 1 to 255, so every non-NUL byte has to survive saving and
             // reading.
             for (int b = 1; b < 256; ++b)
                 every += char(b);
             odd->password = every;
             std::string oddName = odd->acc_name;
             list.Append(oddName, std::move(odd));
             ASSERT_TRUE(SaveAccounts(dir, list, 255));
             TAccountList back;
             Settings s;
             ASSERT_TRUE(ReadAccounts(dir, back, s));
             // The value given to SaveAccounts comes back as DefaultAccount.
             EXPECT_EQ(s.DefaultAccount, 255);
             ASSERT_EQ(back.Count(), list.Count());
             for (int i = 0; i < list.Count(); ++i) {
                 EXPECT_EQ(back.NameAt(i), list.NameAt(i));
                 EXPECT_EQ(*back.ObjectAt(i), *list.ObjectAt(i)) << i;
             }
         }},
        {"QoFilter.ini",
         [](const std::string& dir) {
             TFilterList list;
             // Words holding = or a section header must come back whole, even though the reader
             // splits on the first = and looks for headers.
             for (const char* w : {"viagra", "\xA4\xA4\xA4\xE5", "a=b", "[Filter9]"})
                 list.Append(w);
             ASSERT_TRUE(SaveFilters(dir, list, "250", true));
             TFilterList back;
             Settings s;
             ReadFilters(dir, back, s);
             EXPECT_EQ(back.Items(), list.Items());
             // max_size is kept both as the text written and as its number.
             EXPECT_EQ(s.max_size_text, "250");
             EXPECT_EQ(s.max_size, 250);
             EXPECT_TRUE(s.auth_fltr);
         }},
        {"QoKiller.ini",
         [](const std::string& dir) {
             TKillerList list;
             // Values that start like comment lines still read back as values, since each follows
             // string=.
             for (const char* w : {"Casino - Mozilla Firefox", "; not a comment inside a value", "#x"})
                 list.Append(w);
             ASSERT_TRUE(SaveKiller(dir, list));
             TKillerList back;
             ReadKiller(dir, back);
             EXPECT_EQ(back.Items(), list.Items());
         }},
        {"QoRemind.ini",
         [](const std::string& dir) {
             TRemindList list;
             list.Append("", MakeReminder(2003, 3, 5, 9, 5, "dentist", 0));
             // 1900-02-28 is the last day before 1900's missing leap day, and 2024-02-29 is a real
             // one, so both sides of the leap rule are stored.
             list.Append("", MakeReminder(1900, 2, 28, 0, 0, "old", 1));
             list.Append("", MakeReminder(2024, 2, 29, 23, 59, "leap \xE6\x9C\x83", 4));
             ASSERT_TRUE(SaveReminders(dir, list));
             TRemindList back;
             ReadReminders(dir, back);
             ASSERT_EQ(back.Count(), list.Count());
             for (int i = 0; i < list.Count(); ++i)
                 EXPECT_EQ(*back.ObjectAt(i), *list.ObjectAt(i)) << i;
         }},
        {"QoAddr.ini",
         [](const std::string& dir) {
             std::vector<std::string> book = {"joe@example.org", "Jane Doe <jane@example.org>", "x@y"};
             ASSERT_TRUE(SaveAddressBook(dir, book));
             EXPECT_EQ(ReadAddressBook(dir), book);
             // Matches whole entries only, ignoring case, so a prefix does not match.
             EXPECT_TRUE(AddressBookContains(book, "JOE@example.ORG"));
             EXPECT_FALSE(AddressBookContains(book, "joe@example.or"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        c.check(dir.path());
        // Each case must also leave the file named for it in the folder.
        EXPECT_TRUE(std::filesystem::exists(dir.File(c.name)));
    }
}

TEST(AddressBook, ReadsEveryLineEndAndSkipsBlankLines)
{
    TestDir dir;
    // CRLF, LF and CR all end lines, blank lines are skipped, entries are trimmed, and the last
    // line needs no line end.
    dir.Write("QoAddr.ini", "a@x\r\n\r\n  b@x  \nc@x\rd@x");
    EXPECT_EQ(ReadAddressBook(dir.path()), (std::vector<std::string>{"a@x", "b@x", "c@x", "d@x"}));
    TestDir empty;
    EXPECT_TRUE(ReadAddressBook(empty.path()).empty());
    ASSERT_TRUE(SaveAddressBook(dir.path(), {"a@x", "b@x"}));
    // Saving writes each entry followed by CRLF, with no header.
    EXPECT_EQ(dir.Read("QoAddr.ini"), "a@x\r\nb@x\r\n");
}
