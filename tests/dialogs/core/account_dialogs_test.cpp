// The account dialogs' rules without a window, against Accounts.ini on
// disk: the properties dialog's Apply (checks, order of writing, the Apply
// button), the wizard's steps, proposals and the account it appends, and
// the protection choice with its ports.
#include "config/ConfigFiles.h"
#include "config/Settings.h"
#include "TestServers.h"
#include "dialogs/core/AccountTexts.h"
#include "dialogs/core/AssistCore.h"
#include "dialogs/core/ProprietesCore.h"
#include "dialogs/core/ServerSecurity.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using mirla::test::ReadFile;
using mirla::test::TempDir;
using mirla::test::WriteFile;

namespace {

// "!!!!" is the file's mark for no password.
const char* const kThree =
    "\r\n[Account1]\r\nacc_name = home\r\nhost_name = pop.home.org\r\nuser_name = me\r\npassword = !!!!\r\n"
    "port_number = 110\r\ninactive = 0\r\nauth_name =Me\r\nauth_addr =me@home.org\r\nauth_sign =\r\nisign = 0\r\n"
    "web =0\r\n[Default]\r\nDef = 0\r\n"
    "\r\n[Account2]\r\nacc_name = work\r\nhost_name = pop.work.org\r\nuser_name = w\r\npassword = !!!!\r\n"
    "port_number = 995\r\ninactive = 1\r\nauth_name =W\r\nauth_addr =w@work.org\r\nauth_sign =/s/sig.txt\r\n"
    "isign = 1\r\nweb =0\r\nsecurity = tls\r\n[Default]\r\nDef = 0\r\n"
    "\r\n[Account3]\r\nacc_name = Yahoo\r\nhost_name = \r\nuser_name = y\r\npassword = !!!!\r\n"
    "port_number = 110\r\ninactive = 0\r\nauth_name =\r\nauth_addr =\r\nauth_sign =\r\nisign = 0\r\n"
    "web =2\r\n[Default]\r\nDef = 0\r\n"
    "\r\n[Account4]\r\nacc_name = mail\r\nhost_name = imap.mail.org\r\nuser_name = m\r\npassword = !!!!\r\n"
    "port_number = 993\r\ninactive = 0\r\nauth_name =M\r\nauth_addr =m@mail.org\r\nauth_sign =\r\nisign = 0\r\n"
    "web =0\r\nsecurity = tls\r\nprotocol = imap\r\nimap_folder = Lists.dev\r\n[Default]\r\nDef = 0\r\n";

// Accounts.ini with four accounts read back into a list, and the
// properties of the second one ("work").
class Properties : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The written text has four [Account] sections, "home", "work", "Yahoo" and "mail", which
        // the count check right after relies on.
        WriteFile(dir.Path() + "/Accounts.ini", kThree);
        // ReadAccounts fills the fixture's list and settings from the file; each test that reruns
        // SetUp empties the list first, because the count check expects exactly four entries.
        ASSERT_TRUE(ReadAccounts(dir.Path(), list, settings));
        ASSERT_EQ(list.Count(), 4);
    }
    // Builds the properties core for one account, "work" by default; its save callback counts each
    // call and writes the whole list back with the settings' default account, so a test can tell
    // whether Apply wrote and what it wrote.
    ProprietesCore Core(int index = 1)
    {
        return ProprietesCore(list, index, [this] {
            ++saves;
            // An ASSERT inside the lambda only leaves the lambda; the failure is still recorded
            // for the test.
            ASSERT_TRUE(SaveAccounts(dir.Path(), list, settings.DefaultAccount));
        });
    }
    std::string File() const { return ReadFile(dir.Path() + "/Accounts.ini"); }
    // Returns one account's text from its "[AccountN]" heading up to the "[Default]" line that
    // follows it, so the Def line is left out; for example, Section(2) starts at "[Account2]" and
    // stops before that account's "[Default]". A missing heading gives "".
    std::string Section(int n) const
    {
        const std::string f = File();
        const std::size_t at = f.find("[Account" + std::to_string(n) + "]");
        return at == std::string::npos ? "" : f.substr(at, f.find("[Default]", at) - at);
    }

    TempDir dir;
    TAccountList list;
    Settings settings;
    // Number of times the save callback ran; stays 0 while nothing is written.
    int saves = 0;
};

// Load maps the stored record onto the dialog's fields: auth_name shows as the SMTP user name,
// auth_addr as the sender address and isign as the signature box.
TEST_F(Properties, LoadShowsTheAccount)
{
    const AccountFields f = Core().Load();
    EXPECT_EQ(f.NAccount, "work");
    EXPECT_EQ(f.HostTxt, "pop.work.org");
    EXPECT_EQ(f.PortTxt, "995");
    EXPECT_EQ(f.UserName, "w");
    EXPECT_EQ(f.SmtpUserName, "W");
    EXPECT_EQ(f.SmtpMail, "w@work.org");
    EXPECT_TRUE(f.ChkSign);
    EXPECT_EQ(f.CBType, ProprietesCore::Pop3);
    EXPECT_EQ(f.Security, "tls");
    // The signature path "/s/sig.txt" is split into the caption "sig.txt" and the folder "/s".
    EXPECT_EQ(Core().SignCaption(), "sig.txt");
    EXPECT_EQ(Core().SignFolder(), "/s");
    // "home" has an empty auth_sign, so the caption shows "...".
    EXPECT_EQ(Core(0).SignCaption(), "...");
    // "Yahoo" is stored as web =2 with no server, and Load shows it as the Yahoo kind.
    EXPECT_EQ(Core(2).Load().CBType, ProprietesCore::Yahoo);
    // "mail" has protocol = imap, so it loads as the IMAP kind and keeps its stored port 993.
    const AccountFields imap = Core(3).Load();
    EXPECT_EQ(imap.CBType, ProprietesCore::Imap);
    EXPECT_EQ(imap.PortTxt, "993");
    EXPECT_TRUE(ProprietesCore::ServerFieldsEnabled(imap.CBType));
}

TEST_F(Properties, ApplyChecksAndWritesInOrder)
{
    using Change = std::function<void(AccountFields&)>;
    struct Case {
        const char* name;
        Change change;
        std::vector<std::string> messages;
        // Compared against Section(2) after a successful Apply; for rejected cases the whole file
        // is compared with its earlier text instead.
        std::string section;   // [Account2] as written; empty: the file is not rewritten
    };
    const std::string dup = AccountTexts::Duplicate, inc = AccountTexts::Incomplete, blank = AccountTexts::BlankName;
    // The "work" section exactly as SaveAccounts writes it when nothing has changed, which is the
    // file's own text without its [Default] part.
    const std::string same =
        "[Account2]\r\nacc_name = work\r\nhost_name = pop.work.org\r\nuser_name = w\r\npassword = !!!!\r\n"
        "port_number = 995\r\ninactive = 1\r\nauth_name =W\r\nauth_addr =w@work.org\r\nauth_sign =/s/sig.txt\r\n"
        "isign = 1\r\nweb =0\r\nsecurity = tls\r\n";
    // `same` with some texts replaced.
    auto with = [&](std::initializer_list<std::pair<std::string, std::string>> edits) {
        // Each edit replaces the first occurrence of `from` in order, so every `from` must occur
        // in the text by the time it is applied.
        std::string s = same;
        for (const auto& [from, to] : edits)
            s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The table shows how the checks work: a duplicate name is found with case ignored among the
    // other accounts, but the account's own name in capitals passes; an empty name reports only
    // Incomplete, while blanks report BlankName. A port that is not a number falls back to the
    // usual port for the protection and kind: 995 with TLS (so the text matches `same`), 110 with
    // none, and 993 for IMAP.
    const std::vector<Case> cases = {
        {"unchanged", [](AccountFields&) {}, {}, same},
        {"own name in capitals", [](AccountFields& f) { f.NAccount = "WORK"; }, {}, with({{"= work", "= WORK"}})},
        {"another's name, other case", [](AccountFields& f) { f.NAccount = "HOME"; }, {dup}, ""},
        {"the last account's name", [](AccountFields& f) { f.NAccount = "yahoo"; }, {dup}, ""},
        {"empty name: only completeness", [](AccountFields& f) { f.NAccount = ""; }, {inc}, ""},
        // Read back, a name of blanks ends the account list there.
        {"blanks for a name", [](AccountFields& f) { f.NAccount = "   "; }, {blank}, ""},
        {"blanks and no user", [](AccountFields& f) { f.NAccount = " \t"; f.UserName = ""; }, {blank, inc}, ""},
        {"empty user", [](AccountFields& f) { f.UserName = ""; }, {inc}, ""},
        {"duplicate and empty user", [](AccountFields& f) { f.NAccount = "home"; f.UserName = ""; }, {dup, inc}, ""},
        {"POP3 without server", [](AccountFields& f) { f.HostTxt = ""; }, {inc}, ""},
        {"HOTMAIL needs no server; port still taken",
         [](AccountFields& f) { f.CBType = ProprietesCore::Hotmail; f.HostTxt = ""; f.PortTxt = "81"; },
         {}, with({{"= pop.work.org", "= "}, {"port_number = 995", "port_number = 81"}, {"web =0", "web =1"}})},
        {"IMAP", [](AccountFields& f) { f.CBType = ProprietesCore::Imap; f.PortTxt = "993"; },
         {}, with({{"port_number = 995", "port_number = 993"}, {"security = tls", "security = tls\r\nprotocol = imap"}})},
        {"IMAP without server", [](AccountFields& f) { f.CBType = ProprietesCore::Imap; f.HostTxt = ""; }, {inc}, ""},
        {"IMAP, port not a number", [](AccountFields& f) { f.CBType = ProprietesCore::Imap; f.PortTxt = "x"; },
         {}, with({{"port_number = 995", "port_number = 993"}, {"security = tls", "security = tls\r\nprotocol = imap"}})},
        {"port not a number, TLS", [](AccountFields& f) { f.PortTxt = "x1"; }, {}, same},
        {"port not a number, none", [](AccountFields& f) { f.PortTxt = ""; f.Security = ""; },
         {}, with({{"port_number = 995", "port_number = 110"}, {"security = tls\r\n", ""}})},
        {"STARTTLS and a pin",
         [](AccountFields& f) { f.Security = "starttls"; f.PortTxt = "110"; f.CertSha256 = "AB:CD"; },
         {}, with({{"port_number = 995", "port_number = 110"},
                   {"security = tls", "security = starttls\r\ncert_sha256 = AB:CD"}})},
        {"sender and signature box",
         [](AccountFields& f) { f.SmtpUserName = "Wu"; f.SmtpMail = "wu@w.org"; f.ChkSign = false; f.Password = "pw"; },
         {}, ""},
    };
    // Each case starts from a fresh file and list, because an accepted Apply rewrites both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.Clear();
        SetUp();   // fresh file and list
        // Created after SetUp, so the core sees the freshly read list.
        ProprietesCore core = Core();
        const std::string before = File();
        AccountFields f = core.Load();
        c.change(f);
        // Apply returns its messages in the order its checks run, for example {dup, inc}; an empty
        // result means the record was changed and saved.
        EXPECT_EQ(core.Apply(f), c.messages);
        EXPECT_EQ(core.ApplyFailed(), !c.messages.empty());
        // Apply leaves the Apply button off, whether it succeeded or failed.
        EXPECT_FALSE(core.ApplyEnabled());
        if (!c.messages.empty()) {
            // A rejected Apply leaves the file exactly as it was and the account's name unchanged
            // in memory.
            EXPECT_EQ(File(), before);
            EXPECT_EQ(list.ObjectAt(1)->acc_name, "work");
            continue;
        }
        // Only the "sender and signature box" case has no section to compare; the field checks and
        // the read-back below still cover it.
        if (!c.section.empty()) {
            EXPECT_EQ(Section(2), c.section);
        }
        // Written into the account and its list entry, read back the same.
        const TPOPAcc& a = *list.ObjectAt(1);
        EXPECT_EQ(list.NameAt(1), f.NAccount);
        EXPECT_EQ(a.acc_name, f.NAccount);
        EXPECT_EQ(a.user_name, f.UserName);
        EXPECT_EQ(a.password, f.Password);
        EXPECT_EQ(a.auth_name, f.SmtpUserName);
        EXPECT_EQ(a.auth_addr, f.SmtpMail);
        EXPECT_EQ(a.isign, f.ChkSign);
        // The record still has inactive = 1 after every accepted Apply.
        EXPECT_TRUE(a.inactive);   // not the dialog's to change
        TAccountList again;
        Settings s;
        ASSERT_TRUE(ReadAccounts(dir.Path(), again, s));
        // Reading the written file back into a new list gives a record equal to the one in memory,
        // so the write loses nothing.
        EXPECT_EQ(*again.ObjectAt(1), a);
    }
}

// A `web` value this version does not know (a file from another version
// or a hand edit) is its own type entry, which needs no server, and goes
// back to the file as it was unless the user picks a type.
TEST_F(Properties, UnknownWebKindIsKeptUnlessATypeIsPicked)
{
    struct Case {
        int picked;
        const char* web;    // as written
        const char* host;
    };
    // A stored kind left unchanged keeps web =5 and the server. POP3 writes web =0, Hotmail writes
    // web =1 and clears the server, and IMAP writes web =0 plus a protocol line.
    const Case cases[] = {
        {ProprietesCore::kStoredKind, "web =5", "host_name = mail.example.org"},
        {ProprietesCore::Pop3, "web =0", "host_name = mail.example.org"},
        {ProprietesCore::Hotmail, "web =1", "host_name = "},
        {ProprietesCore::Imap, "web =0\r\nprotocol = imap", "host_name = mail.example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked);
        std::string file = kThree;
        // Changes only "Yahoo" (account index 2): "web =2" is 6 characters, and "web =5" takes its
        // place.
        file.replace(file.find("web =2"), 6, "web =5");
        // The 12 characters "host_name = " are replaced, so the account gets a server line and the
        // "user_name = y" line after it stays as it was.
        file.replace(file.find("host_name = \r\nuser_name = y"), 12, "host_name = mail.example.org");
        WriteFile(dir.Path() + "/Accounts.ini", file);
        list.Clear();
        ASSERT_TRUE(ReadAccounts(dir.Path(), list, settings));
        ProprietesCore core = Core(2);
        AccountFields f = core.Load();
        // A web value with no known kind loads as kStoredKind. StoredWeb keeps the raw 5, and the
        // server fields are greyed for it.
        EXPECT_EQ(f.CBType, ProprietesCore::kStoredKind);
        EXPECT_EQ(core.StoredWeb(), 5);
        EXPECT_FALSE(ProprietesCore::ServerFieldsEnabled(f.CBType));
        f.CBType = c.picked;
        EXPECT_TRUE(core.Apply(f).empty());
        const std::string section = Section(3);
        // The search includes the line breaks on both sides, so it matches whole lines only; a
        // longer value that merely starts with "web =5" would not count.
        EXPECT_NE(section.find(std::string("\r\n") + c.web + "\r\n"), std::string::npos) << section;
        EXPECT_NE(section.find(std::string("\r\n") + c.host + "\r\n"), std::string::npos) << section;
    }
}

// Only a change of kind touches `protocol`: an IMAP account made POP3 or
// web-mail loses it, a value this version does not know stays while the
// account stays POP3.
TEST_F(Properties, TheKindChosenSetsOrClearsTheProtocol)
{
    struct Case {
        int account;
        const char* protocol;   // as written; nullptr: none
        int picked;
        const char* written;    // the protocol line after Apply; empty: none
    };
    // The account numbers count from 0, so Section is given the number plus one. Picking IMAP
    // keeps a protocol text that already reads "IMAP" in any case, and replaces any other text,
    // such as "jmap", with "imap". POP3 keeps an unknown protocol but drops "imap".
    const Case cases[] = {
        {3, nullptr, ProprietesCore::Imap, "protocol = imap"},       // as loaded
        {3, nullptr, ProprietesCore::Pop3, ""},
        {3, nullptr, ProprietesCore::Yahoo, ""},
        {3, "IMAP", ProprietesCore::Imap, "protocol = IMAP"},        // kept as written
        {1, "jmap", ProprietesCore::Pop3, "protocol = jmap"},
        {1, "jmap", ProprietesCore::Imap, "protocol = imap"},
        {0, nullptr, ProprietesCore::Pop3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.account) + " -> " + std::to_string(c.picked));
        list.Clear();
        SetUp();
        if (c.protocol)
            list.ObjectAt(c.account)->protocol = c.protocol;
        ProprietesCore core = Core(c.account);
        AccountFields f = core.Load();
        f.CBType = c.picked;
        EXPECT_TRUE(core.Apply(f).empty());
        const std::string section = Section(c.account + 1);
        const std::size_t at = section.find("protocol = ");
        // Takes the protocol line up to its line break, or "" when the section has none.
        EXPECT_EQ(at == std::string::npos ? "" : section.substr(at, section.find("\r\n", at) - at), c.written)
            << section;
        // imap_folder stays in "mail"'s section whichever kind is picked; the other accounts never
        // have one.
        EXPECT_EQ(section.find("imap_folder = Lists.dev") != std::string::npos, c.account == 3);
    }
}

// Between POP3 and IMAP the usual server name and port follow the kind; a
// name or port the user chose stays.
TEST_F(Properties, ChoosingTheOtherKindProposesItsServerAndPort)
{
    struct Case {
        int account;
        int picked;
        const char* host;       // as the field held it
        const char* port;
        const char* security;
        const char* hostAfter;
        const char* portAfter;
    };
    // Going from POP3 to IMAP, a leading "pop." is swapped for "imap." with case ignored, and the
    // rest keeps its case, so "POP.Work.org" becomes "imap.Work.org". A bare "pop." or any other
    // name stays. The usual port of the old kind for the chosen protection is replaced by the new
    // kind's usual port: 995 becomes 993, and 110 becomes 143. An unusual port such as 1995, a
    // web-mail kind or the same kind changes nothing.
    const Case cases[] = {
        {1, ProprietesCore::Imap, "pop.work.org", "995", "tls", "imap.work.org", "993"},
        {1, ProprietesCore::Imap, "POP.Work.org", "110", "starttls", "imap.Work.org", "143"},
        {1, ProprietesCore::Imap, "mail.work.org", "110", "", "mail.work.org", "143"},
        {1, ProprietesCore::Imap, "pop.work.org", "1995", "tls", "imap.work.org", "1995"},
        {1, ProprietesCore::Imap, "pop.", "995", "tls", "pop.", "993"},
        {1, ProprietesCore::Hotmail, "pop.work.org", "995", "tls", "pop.work.org", "995"},
        {3, ProprietesCore::Pop3, "imap.mail.org", "993", "tls", "pop.mail.org", "995"},
        {3, ProprietesCore::Pop3, "imap.mail.org", "143", "none", "pop.mail.org", "110"},
        {3, ProprietesCore::Imap, "imap.mail.org", "993", "tls", "imap.mail.org", "993"},   // no change
        // An unknown protection has no usual port.
        {3, ProprietesCore::Pop3, "imap.mail.org", "993", "ssl", "pop.mail.org", "993"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.port + " -> " + std::to_string(c.picked));
        ProprietesCore core = Core(c.account);
        AccountFields f = core.Load();
        f.HostTxt = c.host;
        f.PortTxt = c.port;
        f.Security = c.security;
        f.CBType = c.picked;
        // TypeChosen edits the fields in place, from the kind the core last saw to the one now in
        // CBType.
        core.TypeChosen(f);
        EXPECT_EQ(f.HostTxt, c.hostAfter);
        EXPECT_EQ(f.PortTxt, c.portAfter);
    }

    // Through a web-mail kind and back: proposed from the kind before it.
    ProprietesCore core = Core(1);
    AccountFields f = core.Load();
    // Passing through Yahoo does not reset that memory: the IMAP proposal below is still made from
    // POP3's values.
    f.CBType = ProprietesCore::Yahoo;
    core.TypeChosen(f);
    f.CBType = ProprietesCore::Imap;
    core.TypeChosen(f);
    EXPECT_EQ(f.HostTxt, "imap.work.org");
    EXPECT_EQ(f.PortTxt, "993");
}

TEST_F(Properties, ApplyThenMoreChangesThenOkKeepsBoth)
{
    ProprietesCore core = Core();
    AccountFields f = core.Load();
    f.NAccount = "office";
    // The first Apply renames the account and saves the change.
    EXPECT_TRUE(core.Apply(f).empty());
    f.UserName = "w2";
    // The second Apply starts from the record as the first one left it, so both the new name and
    // the new user are written.
    EXPECT_TRUE(core.Apply(f).empty());   // OK runs Apply again
    // One save for each accepted Apply.
    EXPECT_EQ(saves, 2);
    EXPECT_NE(Section(2).find("acc_name = office\r\nhost_name = pop.work.org\r\nuser_name = w2\r\n"), std::string::npos);
}

TEST_F(Properties, ApplyButtonAndSignature)
{
    ProprietesCore core = Core();
    EXPECT_FALSE(core.ApplyEnabled());
    // EnabApply is what a field edit calls; it turns the button on.
    core.EnabApply();   // a field changed
    EXPECT_TRUE(core.ApplyEnabled());
    AccountFields f = core.Load();
    f.NAccount = "";
    // A failed Apply turns the button off until the next edit, but calling Apply again still runs
    // every check and returns the same message.
    core.Apply(f);      // failed: off until the next change, OK still checks
    EXPECT_TRUE(core.ApplyFailed());
    EXPECT_FALSE(core.ApplyEnabled());
    EXPECT_EQ(core.Apply(f), std::vector<std::string>{AccountTexts::Incomplete});

    // A signature file is stored in the account at once, without Apply.
    core.SignChosen("/home/me/new sig.txt");
    EXPECT_EQ(list.ObjectAt(1)->auth_sign, "/home/me/new sig.txt");
    EXPECT_EQ(core.SignCaption(), "new sig.txt");
    EXPECT_FALSE(core.ApplyEnabled());
    EXPECT_EQ(saves, 0);
}

TEST(ServerSecurityChoice, KeysPortsAndProposals)
{
    struct Stored {
        const char* value;
        int index;
    };
    // IndexOf trims the value and ignores case: empty or "none" gives entry 2 (none), "tls" gives
    // 0 and "starttls" gives 1. Any other value, such as "ssl", gives -1.
    for (const Stored& s : {Stored{"", 2}, {"none", 2}, {" NONE ", 2}, {"tls", 0}, {"TLS", 0}, {"StartTLS", 1},
                            {"ssl", -1}})
        EXPECT_EQ(ServerSecurity::IndexOf(s.value), s.index) << s.value;
    EXPECT_EQ(ServerSecurity::KeyOf(0), "tls");
    EXPECT_EQ(ServerSecurity::KeyOf(1), "starttls");
    // The "none" entry's key is the empty string.
    EXPECT_EQ(ServerSecurity::KeyOf(2), "");

    // The options dialog's value: the entry it opened with keeps the text
    // the file held; another entry stores its key, "none" for none.
    struct Chosen {
        int index;
        const char* shown;
        const char* value;
    };
    // OptionValue returns the shown text unchanged when that text already stands for the chosen
    // entry, or when the entry is out of range (3 or -1). Otherwise it returns the entry's key,
    // with "none" written out for entry 2. For example, (0, "SSL") gives "tls".
    for (const Chosen& c : {Chosen{0, "TLS", "TLS"}, {2, "", ""}, {3, "SSL", "SSL"}, {-1, "tls", "tls"},
                            {0, "SSL", "tls"}, {1, "none", "starttls"}, {2, "tls", "none"}})
        EXPECT_EQ(ServerSecurity::OptionValue(c.index, c.shown), c.value) << c.index << " " << c.shown;

    struct Proposal {
        const char* typed;
        int choice;
        std::optional<std::string> port;
    };
    // ProposedPort trims the typed text. It proposes the usual POP3 port for the protection (995
    // for TLS, 110 otherwise) when the field is empty or holds a usual port; any other text gives
    // nullopt, meaning the field is left alone.
    for (const Proposal& p : {Proposal{"995", 2, "110"}, {"110", 0, "995"}, {"", 1, "110"}, {" 995 ", 1, "110"},
                              {"2995", 2, std::nullopt}, {"abc", 0, std::nullopt}})
        EXPECT_EQ(ServerSecurity::ProposedPort(p.typed, p.choice), p.port) << p.typed << " " << p.choice;

    struct Port {
        const char* text;
        int choice, port;
    };
    // PortOf uses the trimmed number when the whole text is digits and the value is accepted; "0",
    // "70000", "x" and "12a" fall back to the usual port, for example "12a" with none gives 110.
    for (const Port& p : {Port{"143", 0, 143}, {"", 0, 995}, {"x", 2, 110}, {"0", 1, 110}, {"70000", 0, 995},
                          {" 2110 ", 2, 2110}, {"12a", 2, 110}})
        EXPECT_EQ(ServerSecurity::PortOf(p.text, p.choice), p.port) << p.text;

    // IMAP's: 993 for SSL/TLS, 143 otherwise; a usual port of either
    // protocol is a proposal to replace.
    using ServerSecurity::Service;
    // For IMAP, the usual ports of either protocol are treated as proposals, so "995" with TLS
    // becomes 993 and "110" with none becomes 143; "1993" is kept.
    for (const Proposal& p : {Proposal{"995", 0, "993"}, {"993", 1, "143"}, {"110", 2, "143"}, {"143", 0, "993"},
                              {"", 0, "993"}, {"1993", 1, std::nullopt}})
        EXPECT_EQ(ServerSecurity::ProposedPort(p.typed, p.choice, Service::Imap), p.port) << p.typed << " " << p.choice;
    // For POP3, IMAP's 993 also counts as a proposal to replace.
    EXPECT_EQ(ServerSecurity::ProposedPort("993", 2, Service::Pop3), "110");
    // Any number that is accepted is kept, whatever the service; "995" stays for IMAP.
    for (const Port& p : {Port{"", 0, 993}, {"x", 1, 143}, {"0", 2, 143}, {"995", 0, 995}})
        EXPECT_EQ(ServerSecurity::PortOf(p.text, p.choice, Service::Imap), p.port) << p.text;
}

// ------------------------------------------------------------------ wizard

struct Wizard {
    TAccountList list;
    // The core is declared after the list it is given, so the list is already built when the core
    // is constructed.
    AssistCore core{list};
    // FormShow runs before anything else, putting the wizard on its first page with its starting
    // values.
    Wizard() { core.FormShow(); }
    // Types into the current page and presses Next.
    AssistCore::Outcome Next() { return core.Suiv(); }
};

TEST(AssistSteps, NextIsEnabledByEachPagesRule)
{
    using F = AssistCore::Fields;
    struct Case {
        int step;
        std::function<void(F&)> fill;
        bool next;
    };
    // On step 3, Next is blocked while the kind is still "挑選". POP3 and IMAP need a server, while
    // Hotmail and Yahoo do not. Step 4 needs both the login and the password.
    const std::vector<Case> cases = {
        {1, [](F&) {}, false},
        {1, [](F& f) { f.EdName = "Ann"; }, true},
        {2, [](F&) {}, false},
        {2, [](F& f) { f.EdMail = "x"; }, true},
        {3, [](F& f) { f.EdPop = "pop.a.org"; f.CBType = AssistCore::Choose; }, false},   // "挑選"
        {3, [](F& f) { f.EdPop = ""; f.CBType = AssistCore::Pop3; }, false},
        {3, [](F& f) { f.EdPop = "pop.a.org"; f.CBType = AssistCore::Pop3; }, true},
        {3, [](F& f) { f.EdPop = ""; f.CBType = AssistCore::Hotmail; }, true},
        {3, [](F& f) { f.EdPop = ""; f.CBType = AssistCore::Yahoo; }, true},
        {3, [](F& f) { f.EdPop = ""; f.CBType = AssistCore::Imap; }, false},
        {3, [](F& f) { f.EdPop = "imap.a.org"; f.CBType = AssistCore::Imap; }, true},
        {4, [](F& f) { f.EdLogin = "ann"; }, false},
        {4, [](F& f) { f.EdPass = "pw"; }, false},
        {4, [](F& f) { f.EdLogin = "ann"; f.EdPass = "pw"; }, true},
        {5, [](F&) {}, false},
        {5, [](F& f) { f.EdNamCpt = "Mine"; }, true},
    };
    for (const Case& c : cases) {
        Wizard w;
        // Fills every earlier page so that Next moves on, step by step, up to the case's page.
        w.core.F.EdName = "n";
        w.core.F.EdMail = "m";
        w.core.F.CBType = AssistCore::Pop3;
        w.core.F.EdPop = "p";
        w.core.F.EdLogin = "l";
        w.core.F.EdPass = "p";
        while (w.core.Step() < c.step)
            ASSERT_EQ(w.Next(), AssistCore::Outcome::Moved);
        // Then the fields are emptied and only the case's own fill is applied, so SuivEnabled
        // judges that one page alone.
        w.core.F = {};
        c.fill(w.core.F);
        EXPECT_EQ(w.core.SuivEnabled(), c.next) << "step " << c.step;
        EXPECT_EQ(w.core.PrevEnabled(), c.step > 1);
        EXPECT_EQ(w.core.State(), std::to_string(c.step) + "/5");
        // Only the last page labels the button "完成".
        EXPECT_EQ(w.core.SuivCaption(), c.step == 5 ? "完成" : "下一個");
    }
}

TEST(AssistSteps, BackAndForthKeepsFieldsAndCaptions)
{
    Wizard w;
    EXPECT_EQ(w.core.Title(), "你的名稱 ");
    EXPECT_EQ(w.core.FocusField(), AssistCore::Focus::EdName);
    w.core.F.EdName = "Ann";
    w.Next();
    w.core.F.EdMail = "Ann@Mail.Example.ORG";
    w.Next();
    // The server proposed from the address, lower case.
    EXPECT_EQ(w.core.F.EdPop, "pop.mail.example.org");
    // While the kind is still "挑選", the focus stays where it is; once POP3 is chosen, it moves to
    // the server field.
    EXPECT_EQ(w.core.FocusField(), AssistCore::Focus::Keep);   // type still "挑選"
    w.core.F.CBType = AssistCore::Pop3;
    EXPECT_EQ(w.core.FocusField(), AssistCore::Focus::EdPop);
    w.core.Prev();
    w.core.F.EdMail = "ann@other.org";   // the proposal follows while untouched
    w.Next();
    // A proposed server that the user has not touched follows each new address.
    EXPECT_EQ(w.core.F.EdPop, "pop.other.org");
    w.core.F.EdPop = "mail.other.org";   // typed by the user: kept from now on
    w.core.Prev();
    w.core.F.EdMail = "ann@third.org";
    w.Next();
    // Once the user has typed a server, changing the address no longer touches it.
    EXPECT_EQ(w.core.F.EdPop, "mail.other.org");
    w.core.F.EdLogin = "ann";
    w.core.F.EdPass = "pw";
    w.Next();
    w.Next();
    EXPECT_EQ(w.core.Step(), 5);
    EXPECT_EQ(w.core.Title(), "Tavmo 恭喜你 ! ");
    EXPECT_EQ(w.core.SuivCaption(), "完成");
    // On the last page with no account name, Next does nothing.
    EXPECT_EQ(w.Next(), AssistCore::Outcome::Nothing);   // no account name yet
    w.core.Prev();
    EXPECT_EQ(w.core.SuivCaption(), "下一個");
    // Going back from the last page restores the "下一個" caption and keeps what was typed before.
    EXPECT_EQ(w.core.F.EdLogin, "ann");

    // No "@" or nothing after it: nothing to propose.
    for (const char* mail : {"ann", "ann@", "ann@ "}) {
        Wizard x;
        x.core.F.EdName = "a";
        x.Next();
        x.core.F.EdMail = mail;
        x.Next();
        // An address with no "@", or with nothing or only blanks after it, leaves the server
        // empty.
        EXPECT_EQ(x.core.F.EdPop, "") << mail;
    }
}

TEST(AssistSteps, SecurityProposesItsPort)
{
    Wizard w;
    // The wizard starts on SSL/TLS with port 995.
    EXPECT_EQ(w.core.F.Security, ServerSecurity::Tls);   // a new account starts on SSL/TLS 995
    EXPECT_EQ(w.core.F.PortTxt, "995");
    w.core.SecurityChanged(ServerSecurity::StartTls);
    // Changing the protection replaces a proposed port: 995 becomes 110 for STARTTLS.
    EXPECT_EQ(w.core.F.PortTxt, "110");
    w.core.F.PortTxt = "1995";
    w.core.SecurityChanged(ServerSecurity::Tls);
    // A port the user typed, such as 1995, stays when the protection changes.
    EXPECT_EQ(w.core.F.PortTxt, "1995");
    EXPECT_EQ(w.core.F.Security, ServerSecurity::Tls);
}

// Choosing IMAP proposes "imap." and the address's domain with SSL/TLS on
// 993 (143 with the others); back to POP3, "pop." and 995/110. What the
// user typed stays.
TEST(AssistSteps, TheKindProposesItsServerAndPort)
{
    struct Case {
        const char* name;
        std::function<void(Wizard&)> steps;   // on step 3
        const char* server;
        const char* port;
        // This flag is true only for the kinds that take a server, POP3 and IMAP: the server field
        // is enabled and a connection test is wanted. Yahoo and "挑選" leave it false.
        bool tested;
    };
    // IMAP proposes "imap." plus the domain and port 993, or 143 with STARTTLS, in either order of
    // the two changes. Going back to POP3 restores pop. and 995. Yahoo and "挑選" leave the fields
    // as they were.
    const Case cases[] = {
        {"IMAP", [](Wizard& w) { w.core.TypeChanged(AssistCore::Imap); }, "imap.a.org", "993", true},
        {"IMAP, then STARTTLS",
         [](Wizard& w) {
             w.core.TypeChanged(AssistCore::Imap);
             w.core.SecurityChanged(ServerSecurity::StartTls);
         },
         "imap.a.org", "143", true},
        {"STARTTLS, then IMAP",
         [](Wizard& w) {
             w.core.SecurityChanged(ServerSecurity::StartTls);
             w.core.TypeChanged(AssistCore::Imap);
         },
         "imap.a.org", "143", true},
        {"IMAP, then POP3",
         [](Wizard& w) {
             w.core.TypeChanged(AssistCore::Imap);
             w.core.TypeChanged(AssistCore::Pop3);
         },
         "pop.a.org", "995", true},
        {"typed server and port stay",
         [](Wizard& w) {
             w.core.F.EdPop = "mail.a.org";
             w.core.F.PortTxt = "2993";
             w.core.TypeChanged(AssistCore::Imap);
         },
         "mail.a.org", "2993", true},
        {"YAHOO leaves them", [](Wizard& w) { w.core.TypeChanged(AssistCore::Yahoo); }, "pop.a.org", "995", false},
        {"IMAP, then back to 挑選",
         [](Wizard& w) {
             w.core.TypeChanged(AssistCore::Imap);
             w.core.TypeChanged(AssistCore::Choose);
         },
         "imap.a.org", "993", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wizard w;
        w.core.F.EdName = "Ann";
        w.Next();
        w.core.F.EdMail = "Ann@A.org";
        w.Next();
        // The address on step 2 has already proposed the POP3 server, which is the starting point
        // for every case.
        ASSERT_EQ(w.core.F.EdPop, "pop.a.org");
        c.steps(w);
        EXPECT_EQ(w.core.F.EdPop, c.server);
        EXPECT_EQ(w.core.F.PortTxt, c.port);
        EXPECT_EQ(w.core.EdPopEnabled(), c.tested);
        EXPECT_EQ(w.core.WantsConnectionTest(), c.tested);
        const ProbeTarget t = w.core.Target(700);
        EXPECT_EQ(t.imap, w.core.F.CBType == AssistCore::Imap);
        // The probe target takes the server and port fields as they stand, with the port as a
        // number.
        EXPECT_EQ(t.host + ":" + std::to_string(t.port), std::string(c.server) + ":" + c.port);
    }

    // Back to the address page and on: the IMAP proposal follows it too.
    Wizard w;
    w.core.F.EdName = "Ann";
    w.Next();
    w.core.F.EdMail = "ann@a.org";
    w.Next();
    w.core.TypeChanged(AssistCore::Imap);
    w.core.Prev();
    w.core.F.EdMail = "ann@b.org";
    w.Next();
    // Going back and changing the address updates the IMAP proposal as well, with the new domain.
    EXPECT_EQ(w.core.F.EdPop, "imap.b.org");
}

TEST(AssistFinish, AppendsTheRecordAndRefusesDuplicates)
{
    struct Case {
        const char* name;
        int type;
        int security;
        const char* port;
        std::string section;   // as SaveAccounts writes it
    };
    // Parts shared by every expected section; only the password, port, web, security and protocol
    // lines differ between cases.
    const std::string head = "[Account2]\r\nacc_name = Mine\r\nhost_name = pop.a.org\r\nuser_name = ann\r\n";
    const std::string mid = "inactive = 0\r\nauth_name =Ann Lee\r\nauth_addr =ann@a.org\r\nauth_sign =\r\nisign = 0\r\n";
    // Hotmail and Yahoo write port 110 and no security line, whatever was typed. IMAP in the clear
    // with a port that is not a number falls back to 143. In the clear, no security line is
    // written.
    const std::vector<Case> cases = {
        {"POP3 over TLS", AssistCore::Pop3, ServerSecurity::Tls, "995",
         head + "password = PW\r\nport_number = 995\r\n" + mid + "web =0\r\nsecurity = tls\r\n"},
        {"POP3 in clear", AssistCore::Pop3, ServerSecurity::None, "110",
         head + "password = PW\r\nport_number = 110\r\n" + mid + "web =0\r\n"},
        {"IMAP over TLS", AssistCore::Imap, ServerSecurity::Tls, "993",
         head + "password = PW\r\nport_number = 993\r\n" + mid + "web =0\r\nsecurity = tls\r\nprotocol = imap\r\n"},
        {"IMAP in clear, port not a number", AssistCore::Imap, ServerSecurity::None, "x",
         head + "password = PW\r\nport_number = 143\r\n" + mid + "web =0\r\nprotocol = imap\r\n"},
        {"HOTMAIL", AssistCore::Hotmail, ServerSecurity::Tls, "995",
         head + "password = PW\r\nport_number = 110\r\n" + mid + "web =1\r\n"},
        {"YAHOO keeps the typed server", AssistCore::Yahoo, ServerSecurity::Tls, "995",
         head + "password = PW\r\nport_number = 110\r\n" + mid + "web =2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Wizard w;
        auto other = std::make_unique<TPOPAcc>();
        // The existing account is the last in the list, so the duplicate check has to cover it,
        // with case ignored.
        other->acc_name = "MINE";   // the last account, in other letters
        other->user_name = "x";
        w.list.Append("MINE", std::move(other));
        AssistCore::Fields& f = w.core.F;
        f.EdName = "Ann Lee";
        w.Next();
        f.EdMail = "ann@a.org";
        w.Next();
        f.CBType = c.type;
        // The protection is set before the port, so the case's port replaces whatever port was
        // proposed.
        w.core.SecurityChanged(c.security);
        f.PortTxt = c.port;
        // The server is set for every kind; Hotmail and Yahoo keep it too, as the shared head
        // shows.
        f.EdPop = "pop.a.org";
        w.Next();
        f.EdLogin = "ann";
        f.EdPass = "PW";
        w.Next();
        f.EdNamCpt = "mine";
        // A duplicate keeps the wizard on step 5, not done, with nothing appended; the same
        // happens for "Mine" typed exactly.
        EXPECT_EQ(w.Next(), AssistCore::Outcome::Duplicate);
        EXPECT_FALSE(w.core.Done());
        EXPECT_EQ(w.core.Step(), 5);
        EXPECT_EQ(w.list.Count(), 1);
        f.EdNamCpt = "Mine";
        EXPECT_EQ(w.Next(), AssistCore::Outcome::Duplicate);
        // Both the list name and the record's acc_name are changed before trying again.
        w.list.SetNameAt(0, "Old");
        w.list.ObjectAt(0)->acc_name = "Old";
        // With the clash gone, the same Next appends the account and marks the wizard done.
        EXPECT_EQ(w.Next(), AssistCore::Outcome::Finished);
        EXPECT_TRUE(w.core.Done());
        ASSERT_EQ(w.list.Count(), 2);
        EXPECT_EQ(w.list.NameAt(1), "Mine");
        EXPECT_EQ(w.list.ObjectAt(1)->last_count, -2);

        // Default account 0; the new account is the second and is written as [Account2].
        ASSERT_TRUE(SaveAccounts(dir.Path(), w.list, 0));
        std::string file = ReadFile(dir.Path() + "/Accounts.ini");
        const std::size_t at = file.find("[Account2]");
        ASSERT_NE(at, std::string::npos);
        std::string section = file.substr(at, file.find("[Default]", at) - at);
        // The password is stored scrambled; compare it as read back.
        TAccountList back;
        Settings s;
        ASSERT_TRUE(ReadAccounts(dir.Path(), back, s));
        EXPECT_EQ(back.ObjectAt(1)->password, "PW");
        const std::size_t pw = section.find("password = ");
        // The scrambled password value is replaced by the plain text, so the whole section can be
        // compared with the expected one.
        section.replace(pw, section.find("\r\n", pw) - pw, "password = PW");
        EXPECT_EQ(section, c.section);
    }
}

// A name of blanks reads back as the end of the account list: refused on
// the last page like a duplicate, nothing appended.
TEST(AssistFinish, BlankNameIsRefused)
{
    using O = AssistCore::Outcome;
    struct Case {
        const char* name;
        O outcome;
    };
    // Blanks or tabs give BlankName and an empty name gives Nothing. A name with blanks around it,
    // " Mine ", is accepted.
    for (const Case& c : {Case{"   ", O::BlankName}, Case{"\t ", O::BlankName}, Case{"", O::Nothing},
                          Case{" Mine ", O::Finished}}) {
        SCOPED_TRACE(std::string("'") + c.name + "'");
        Wizard w;
        AssistCore::Fields& f = w.core.F;
        f.EdName = "Ann";
        w.Next();
        f.EdMail = "ann@a.org";
        w.Next();
        // The server comes from the address proposal, "pop.a.org", so Next moves past step 3.
        f.CBType = AssistCore::Pop3;
        w.Next();
        f.EdLogin = "ann";
        f.EdPass = "pw";
        w.Next();
        ASSERT_EQ(w.core.Step(), 5);
        f.EdNamCpt = c.name;
        EXPECT_EQ(w.Next(), c.outcome);
        EXPECT_EQ(w.core.Done(), c.outcome == O::Finished);
        // Only a finished wizard appends; in every case it stays on step 5.
        EXPECT_EQ(w.list.Count(), c.outcome == O::Finished ? 1 : 0);
        EXPECT_EQ(w.core.Step(), 5);
    }
}

}  // namespace
