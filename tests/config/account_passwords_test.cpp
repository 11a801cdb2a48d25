/*
 * Tests AccountPasswords against a RecordingStore, which logs each call as text ending in the wait
 * given in milliseconds, so the order of calls and the timeout are both checked. Fetch fills
 * accounts marked for the keyring from items named "<account>/pop3", "/imap" or "/smtp". Keep
 * moves, renames or drops those items when an account is saved, and Forget removes them. HintDue
 * says whether to suggest a keyring. The last two tests check that Accounts.ini never holds a
 * keyring account's password, including the one added by the first-start wizard.
 */
#include "config/AccountPasswords.h"
#include "config/ConfigFiles.h"
#include "config/PasswordScrambler.h"
#include "RecordingPasswordStore.h"
#include "TestDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using mirla::test::RecordingStore;

// Builds a POP account on pop.example.org:995 whose login is "u-" plus its name. `keyring` sets
// password_store to "keyring", and InKeyring is expected to report true for such an account.
std::unique_ptr<TPOPAcc> Account(const std::string& name, const std::string& password, bool keyring)
{
    auto a = std::make_unique<TPOPAcc>();
    a->acc_name = name;
    a->host_name = "pop.example.org";
    a->user_name = "u-" + name;
    a->password = password;
    a->port_number = 995;
    if (keyring)
        a->password_store = "keyring";
    return a;
}

}  // namespace

TEST(AccountPasswords, FetchFillsKeyringAccountsOnlyAndAsksAMissingKeyringOnce)
{
    RecordingStore store;
    store.items = {{"Work/pop3", "work-pw"}, {"Work/smtp", "send-pw"}};
    AccountPasswords passwords(&store);
    // The 1500 ms set here appears in every logged lookup. Stores left with no SetWait call log
    // 5000.
    passwords.SetWait(std::chrono::milliseconds(1500));
    TAccountList list;
    list.Append("Work", Account("Work", "", true));
    list.Append("Home", Account("Home", "home-pw", false));
    list.Append("Old", Account("Old", "from-file", true));  // no item: its field stays
    passwords.Fetch(list);
    EXPECT_EQ(list.ObjectAt(0)->password, "work-pw");
    EXPECT_EQ(list.ObjectAt(0)->smtp_password, "send-pw");
    EXPECT_EQ(list.ObjectAt(1)->password, "home-pw");
    EXPECT_EQ(list.ObjectAt(2)->password, "from-file");
    // Home, which is not marked for the keyring, is never looked up. Each marked account costs one
    // pop3 lookup and one smtp lookup.
    EXPECT_EQ(store.calls, (std::vector<std::string>{"lookup Work/pop3 (1500)", "lookup Work/smtp (1500)",
                                                     "lookup Old/pop3 (1500)", "lookup Old/smtp (1500)"}));
    EXPECT_FALSE(passwords.HintDue(list));

    // A keyring that does not answer costs one wait, however many accounts.
    RecordingStore silent;
    // With `answers` false, the first lookup fails and the remaining accounts are skipped. That is
    // one call instead of six. HintDue then reports true without asking the store again, since the
    // call count stays 1.
    silent.answers = false;
    AccountPasswords none(&silent);
    TAccountList three;
    for (const char* name : {"A", "B", "C"})
        three.Append(name, Account(name, "", true));
    none.Fetch(three);
    EXPECT_EQ(silent.calls, (std::vector<std::string>{"lookup A/pop3 (5000)"}));
    EXPECT_TRUE(none.HintDue(three));
    EXPECT_EQ(silent.calls.size(), 1u);
}

TEST(AccountPasswords, SavedAccountMovesToTheKeyringAndItsItemsFollowARename)
{
    RecordingStore store;
    AccountPasswords passwords(&store);
    // The SMTP item's key uses this server and port, with smtp_user as the login. The POP item
    // uses the account's own host, port and user_name.
    passwords.SetSmtpServer("smtp.example.org", 587);
    auto a = Account("Work", "pw1", false);
    a->smtp_password = "send";
    a->smtp_user = "sender";
    const TPOPAcc before = *a;
    // Passing the unchanged account as `before` still moves both file passwords into the keyring
    // and marks the account for it.
    passwords.Keep(*a, &before);
    EXPECT_TRUE(AccountPasswords::InKeyring(*a));
    EXPECT_EQ(store.items, (std::map<std::string, std::string>{{"Work/pop3", "pw1"}, {"Work/smtp", "send"}}));
    const PasswordStore::Key& pop = store.keys["Work/pop3"];
    EXPECT_EQ(pop.user + "@" + pop.server + ":" + std::to_string(pop.port), "u-Work@pop.example.org:995");
    const PasswordStore::Key& smtp = store.keys["Work/smtp"];
    EXPECT_EQ(smtp.user + "@" + smtp.server + ":" + std::to_string(smtp.port), "sender@smtp.example.org:587");

    // Renamed, and the sending password dropped: the old items go, and no
    // empty item stands for "none".
    const TPOPAcc renamedFrom = *a;
    a->acc_name = "Office";
    a->smtp_password.clear();
    store.calls.clear();
    passwords.Keep(*a, &renamedFrom);
    // The old items are removed before the new ones are stored. An empty sending password becomes
    // a remove of Office/smtp, never a stored empty item.
    EXPECT_EQ(store.calls, (std::vector<std::string>{"remove Work/pop3 (5000)", "remove Work/smtp (5000)",
                                                     "store Office/pop3 pw1 (5000)", "remove Office/smtp (5000)"}));
    EXPECT_EQ(store.items, (std::map<std::string, std::string>{{"Office/pop3", "pw1"}}));

    // Deleted with its account.
    passwords.Forget(*a);
    EXPECT_TRUE(store.items.empty());
}

// An IMAP account's login is filed as "imap", so the keyring tells it from
// a POP3 login of the same name; switching the kind moves the item, and
// nothing of the old kind is left behind.
TEST(AccountPasswords, ImapAccountIsFiledUnderImapAndItsItemFollowsTheKind)
{
    RecordingStore store;
    AccountPasswords passwords(&store);
    auto a = Account("Work", "pw1", true);
    a->protocol = "imap";
    a->host_name = "imap.example.org";
    a->port_number = 993;
    // A null `before` is treated as a new account, so nothing is removed first.
    passwords.Keep(*a, nullptr);
    EXPECT_EQ(store.items, (std::map<std::string, std::string>{{"Work/imap", "pw1"}}));
    const PasswordStore::Key& imap = store.keys["Work/imap"];
    EXPECT_EQ(imap.user + "@" + imap.server + ":" + std::to_string(imap.port), "u-Work@imap.example.org:993");

    TAccountList list;
    auto loaded = std::make_unique<TPOPAcc>(*a);
    loaded->password.clear();
    list.Append("Work", std::move(loaded));
    store.calls.clear();
    passwords.Fetch(list);
    EXPECT_EQ(list.ObjectAt(0)->password, "pw1");
    // For an imap account, Fetch looks under "imap", not "pop3". The smtp item is still looked up.
    EXPECT_EQ(store.calls, (std::vector<std::string>{"lookup Work/imap (5000)", "lookup Work/smtp (5000)"}));

    struct Step {
        const char* protocol;
        std::vector<std::string> calls;
        std::map<std::string, std::string> items;
    };
    // An empty protocol is filed as pop3. " IMAP", with a leading space and capitals, is filed as
    // imap. Keeping imap when it was already imap stores the item again and removes nothing of the
    // other kind.
    const Step steps[] = {
        {"", {"remove Work/imap (5000)", "store Work/pop3 pw1 (5000)", "remove Work/smtp (5000)"},
         {{"Work/pop3", "pw1"}}},
        {" IMAP", {"remove Work/pop3 (5000)", "store Work/imap pw1 (5000)", "remove Work/smtp (5000)"},
         {{"Work/imap", "pw1"}}},
        {"imap", {"store Work/imap pw1 (5000)", "remove Work/smtp (5000)"}, {{"Work/imap", "pw1"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("to \"") + step.protocol + "\"");
        const TPOPAcc before = *a;
        a->protocol = step.protocol;
        store.calls.clear();
        passwords.Keep(*a, &before);
        EXPECT_EQ(store.calls, step.calls);
        EXPECT_EQ(store.items, step.items);
    }

    passwords.Forget(*a);
    EXPECT_TRUE(store.items.empty());
}

TEST(AccountPasswords, WithoutAKeyringTheFileKeepsThePasswords)
{
    struct Case {
        const char* what;
        bool haveStore;
        bool keyringBefore;
        const char* typed;  // the password after the edit
        bool keyringAfter;
    };
    // The store never answers, or is absent. An account whose password was left empty stays marked
    // for the keyring. A typed password is kept in the file instead, because it cannot be written
    // to the keyring.
    const Case cases[] = {
        {"no store, new account", false, false, "pw", false},
        {"store not answering, file account", true, false, "pw", false},
        // What the keyring holds cannot be read: an untouched account stays
        // there, a newly typed password goes into the file.
        {"keyring account left as it was", true, true, "", true},
        {"keyring account with a new password", true, true, "new", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingStore store;
        store.answers = false;
        AccountPasswords passwords(c.haveStore ? &store : nullptr);
        auto a = Account("Work", "", c.keyringBefore);
        const TPOPAcc before = *a;
        a->password = c.typed;
        passwords.Keep(*a, &before);
        EXPECT_EQ(AccountPasswords::InKeyring(*a), c.keyringAfter);
        EXPECT_EQ(a->password, c.typed);
        // Each case tries the store at most once.
        EXPECT_LE(store.calls.size(), 1u);
    }
}

TEST(AccountPasswords, HintOnlyWhenAPasswordWaitsInTheFileWithoutAKeyring)
{
    RecordingStore silent;
    silent.answers = false;
    RecordingStore answering;
    struct Case {
        const char* what;
        PasswordStore* store;
        const char* password;
        bool due;
    };
    // The hint is due only when a password sits in the file and no keyring answers. With no
    // password, or with an answering keyring, it is not due.
    const Case cases[] = {
        {"no keyring, password in the file", nullptr, "pw", true},
        {"keyring not answering, password in the file", &silent, "pw", true},
        {"no keyring, no password", nullptr, "", false},
        {"keyring answers", &answering, "pw", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccountPasswords passwords(c.store);
        TAccountList list;
        list.Append("a", Account("a", c.password, false));
        EXPECT_EQ(passwords.HintDue(list), c.due);
    }
}

// The key follows the account's own lines; neither password reaches the
// file, and reading it back gives the key and empty fields.
TEST(AccountPasswords, KeyringAccountIsWrittenWithoutItsPasswords)
{
    TAccountList list;
    auto a = Account("Work", "secret-pw", true);
    a->smtp_password = "send-pw";
    list.Append("Work", std::move(a));
    list.Append("Home", Account("Home", "home-pw", false));
    const std::string text = FormatAccounts(list, 0);
    // A keyring account's password line holds "!!!!" rather than scrambled text, and its other
    // lines stay in their usual order.
    EXPECT_NE(text.find("user_name = u-Work\r\npassword = !!!!\r\nport_number = 995\r\n"), std::string::npos);
    // password_store is the last line of the account's section, just before [Default].
    EXPECT_NE(text.find("web =0\r\npassword_store = keyring\r\n[Default]\r\n"), std::string::npos);
    EXPECT_NE(text.find("password = " + ScramblePassword("home-pw") + "\r\n"), std::string::npos);
    EXPECT_EQ(text.find("smtp_password"), std::string::npos);
    // The search starts at [Account2], so it checks that Home, which is not in the keyring, gets
    // no password_store line.
    EXPECT_EQ(text.find("password_store", text.find("[Account2]")), std::string::npos);

    TestDir dir;
    dir.Write("Accounts.ini", text);
    TAccountList back;
    Settings settings;
    // Reading the file back gives the keyring mark and an empty password. The password is only
    // filled in later by Fetch.
    ASSERT_TRUE(ReadAccounts(dir.path(), back, settings));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_TRUE(AccountPasswords::InKeyring(*back.ObjectAt(0)));
    EXPECT_EQ(back.ObjectAt(0)->password, "");
    EXPECT_FALSE(AccountPasswords::InKeyring(*back.ObjectAt(1)));
}

// The first start's wizard: its account is in the keyring before
// Accounts.ini is first written, and the file never holds its password.
TEST(AccountPasswords, FirstStartWizardAccountGoesToTheKeyring)
{
    TestDir dir;
    dir.Write("Mirla.ini", "current_skin = /skins/x/\r\n");
    RecordingStore store;
    AccountPasswords passwords(&store);
    // LitConfig runs the wizard because Accounts.ini is missing. The account it adds is not marked
    // for the keyring.
    const AccountWizard wizard = [](TAccountList& list, uint8_t&) {
        list.Append("New", Account("New", "new-pw", false));
        return true;
    };
    Settings settings;
    SharedLists lists;
    ASSERT_TRUE(LitConfig(dir.path(), settings, lists, wizard, &passwords));
    EXPECT_EQ(store.items, (std::map<std::string, std::string>{{"New/pop3", "new-pw"}}));
    // The in-memory account keeps its password for this session, while the file gets only the
    // keyring mark.
    EXPECT_EQ(lists.AccountList.ObjectAt(0)->password, "new-pw");
    const std::string file = dir.Read("Accounts.ini");
    EXPECT_NE(file.find("password_store = keyring\r\n"), std::string::npos);
    EXPECT_EQ(file.find(ScramblePassword("new-pw")), std::string::npos);
}
