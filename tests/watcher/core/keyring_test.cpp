// Passwords in a real Secret Service (gnome-keyring-daemon on a private
// bus): the store itself, the account rules on it, and mirla-cli checking
// and sending with the keyring's password.
#include "config/AccountPasswords.h"
#include "config/ConfigFiles.h"
#include "config/PasswordScrambler.h"
#include "platform/KeyringStore.h"
#include "dialogs/core/ProprietesCore.h"
#include "TestAccounts.h"
#include "TestKeyring.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

using mirla::test::DovecotServer;
using mirla::test::KeyringSession;
using mirla::test::LoopbackAccount;
using mirla::test::TempDir;

namespace fs = std::filesystem;

namespace {

// code is -1 when the process did not exit normally, for example when a signal killed it.
struct CliRun {
    int code = -1;
    std::string out;  // standard output and errors
};

// mirla-cli with `input` on standard input, in this process's environment.
CliRun Cli(const std::string& args, const std::string& input = "", const std::string& envPrefix = "")
{
    // popen opened for reading gives no way to write to the child, so the input goes into a file
    // that the shell redirects onto standard input.
    TempDir tmp("mirla-keyring-cli");
    mirla::test::WriteFile(tmp.Path() + "/in", input);
    // envPrefix comes first so that a prefix such as "env -u ..." or VAR=value applies to the
    // command, and 2>&1 puts error text in out as well.
    const std::string line = envPrefix + std::string(MIRLA_CLI) + " " + args + " <" + tmp.Path() + "/in 2>&1";
    CliRun r;
    FILE* p = ::popen(line.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    // pclose returns a wait status, which is turned into an exit code only when the child exited
    // by itself.
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Whether any file under `dir` holds `password`, as typed or scrambled.
bool FolderHolds(const std::string& dir, const std::string& password)
{
    // Every regular file in every subdirectory is searched, and both the typed and the scrambled
    // form count, so a password left in the older scrambled form is caught too.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        const std::string text = mirla::test::ReadFile(entry.path().string());
        if (text.find(password) != std::string::npos || text.find(ScramblePassword(password)) != std::string::npos)
            return true;
    }
    return false;
}

// An empty result means a keyring session can be started; otherwise it gives the reason each test
// is skipped.
std::string SkipReason()
{
    std::string why = KeyringSession::Unavailable();
    return why;
}

// This bound is passed to every store call here, removals in TearDown included.
constexpr auto kWait = std::chrono::milliseconds(5000);

}  // namespace

// ------------------------------------------------------------ in process

class KeyringStore : public ::testing::Test {
protected:
    // One session is shared by the whole suite and is created only when available; SetUp then
    // skips every test if it is missing.
    static void SetUpTestSuite()
    {
        if (SkipReason().empty())
            session_ = new KeyringSession;
    }
    static void TearDownTestSuite()
    {
        delete session_;
        session_ = nullptr;
    }
    void SetUp() override
    {
        if (!session_)
            GTEST_SKIP() << SkipReason();
        store_ = CreateKeyringStore();
        ASSERT_TRUE(store_);
    }
    // The session outlives each test, so every account and protocol pair these tests use is
    // removed, and results are ignored for pairs that were never stored.
    void TearDown() override
    {
        if (session_) {
            for (const char* account : {"Work", "Office", "Old"})
                for (const char* protocol : {"pop3", "smtp"})
                    store_->Remove(account, protocol, kWait);
        }
    }
    std::string Lookup(const std::string& account, const std::string& protocol)
    {
        std::string found;
        const PasswordStore::Result r = store_->Lookup(account, protocol, found, kWait);
        return r == PasswordStore::Result::Done ? found : r == PasswordStore::Result::NotFound ? "<none>" : "<error>";
    }

    static KeyringSession* session_;
    std::unique_ptr<PasswordStore> store_;
};

KeyringSession* KeyringStore::session_ = nullptr;

TEST_F(KeyringStore, StoreLookUpChangeRenameAndDeleteWithTheAccount)
{
    AccountPasswords passwords(store_.get());
    auto a = LoopbackAccount("Work", "alice", "first-pw", 1995);
    // With no earlier state given, only the receiving password is stored; nothing is stored under
    // smtp.
    passwords.Keep(*a, nullptr);
    ASSERT_TRUE(AccountPasswords::InKeyring(*a));
    EXPECT_EQ(Lookup("Work", "pop3"), "first-pw");
    EXPECT_EQ(Lookup("Work", "smtp"), "<none>");
    // What the user sees in a keyring manager or with secret-tool.
    const std::string seen = session_->Search();
    EXPECT_NE(seen.find("label = Mirla: Work (alice@127.0.0.1)"), std::string::npos) << seen;
    for (const char* line : {"attribute.account = Work", "attribute.protocol = pop3", "attribute.user = alice",
                             "attribute.server = 127.0.0.1", "attribute.port = 1995", "secret = first-pw"})
        EXPECT_NE(seen.find(line), std::string::npos) << line << "\n" << seen;

    // The copy taken before the edit lets Keep see the old host and name. A changed server
    // replaces the item instead of adding a second one, and a rename moves it from Work to Office.
    TPOPAcc before = *a;
    a->password = "second-pw";
    a->host_name = "127.0.0.2";
    passwords.Keep(*a, &before);
    EXPECT_EQ(Lookup("Work", "pop3"), "second-pw");
    EXPECT_EQ(session_->Search().find("first-pw"), std::string::npos) << "the changed server left the old item";

    before = *a;
    a->acc_name = "Office";
    passwords.Keep(*a, &before);
    EXPECT_EQ(Lookup("Office", "pop3"), "second-pw");
    EXPECT_EQ(Lookup("Work", "pop3"), "<none>");

    passwords.Forget(*a);
    EXPECT_EQ(Lookup("Office", "pop3"), "<none>");
    // After Forget, no item carrying an account attribute is left at all.
    EXPECT_EQ(session_->Search().find("attribute.account"), std::string::npos);
}

// Items written by the user's own tools are found by account and protocol,
// whatever else they are filed under.
TEST_F(KeyringStore, LookupByAccountAndProtocolAlone)
{
    // The tool's items carry an extra user attribute or none at all, yet both are found by account
    // and protocol alone.
    session_->StoreWithTool({{"account", "Work"}, {"protocol", "pop3"}, {"user", "someone"}}, "tool-pw");
    session_->StoreWithTool({{"account", "Work"}, {"protocol", "smtp"}}, "tool-send");
    EXPECT_EQ(Lookup("Work", "pop3"), "tool-pw");
    EXPECT_EQ(Lookup("Work", "smtp"), "tool-send");
    EXPECT_EQ(Lookup("Office", "pop3"), "<none>");
}

// An old file with scrambled passwords is read as before; the account moves
// when the user saves it in the properties dialog, and only then.
TEST_F(KeyringStore, OldFileMovesOnlyWhenSavedInTheDialog)
{
    TempDir dir("mirla-keyring-old");
    TAccountList written;
    written.Append("Old", LoopbackAccount("Old", "alice", "old-pw", 110));
    ASSERT_TRUE(SaveAccounts(dir.Path(), written, 0));
    const std::string file = mirla::test::ReadFile(dir.Path() + "/Accounts.ini");

    Settings settings;
    TAccountList accounts;
    ASSERT_TRUE(ReadAccounts(dir.Path(), accounts, settings));
    AccountPasswords passwords(store_.get());
    // Fetch fills the password from the file's field but writes nothing to the keyring and leaves
    // Accounts.ini byte for byte as it was.
    passwords.Fetch(accounts);
    EXPECT_EQ(accounts.ObjectAt(0)->password, "old-pw");
    EXPECT_EQ(Lookup("Old", "pop3"), "<none>");
    EXPECT_EQ(mirla::test::ReadFile(dir.Path() + "/Accounts.ini"), file);

    // The dialog saves through the callback given here. Before Apply it reports MovesToKeyring;
    // after it, the keyring holds the password, no file holds it in either form, and the file is
    // marked password_store = keyring.
    ProprietesCore dialog(accounts, 0, [&] { ASSERT_TRUE(SaveAccounts(dir.Path(), accounts, 0)); }, &passwords);
    EXPECT_EQ(dialog.PasswordWhere(), ProprietesCore::PasswordPlace::MovesToKeyring);
    EXPECT_TRUE(dialog.Apply(dialog.Load()).empty());
    EXPECT_EQ(dialog.PasswordWhere(), ProprietesCore::PasswordPlace::Keyring);
    EXPECT_EQ(Lookup("Old", "pop3"), "old-pw");
    EXPECT_FALSE(FolderHolds(dir.Path(), "old-pw"));
    EXPECT_NE(mirla::test::ReadFile(dir.Path() + "/Accounts.ini").find("password_store = keyring\r\n"),
              std::string::npos);
}

// ------------------------------------------------------------ mirla-cli

class KeyringCli : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The mail server is started only together with the keyring session, so SetUp can skip on
        // session_ alone.
        if (!SkipReason().empty())
            return;
        session_ = new KeyringSession;
        mail_ = new DovecotServer({{"alice", "alice-pw"}});
    }
    static void TearDownTestSuite()
    {
        delete mail_;
        delete session_;
        mail_ = nullptr;
        session_ = nullptr;
    }
    void SetUp() override
    {
        if (!session_)
            GTEST_SKIP() << SkipReason();
        // Each test starts with exactly one message in the mailbox, which is the 1 the check's
        // output is expected to contain.
        mail_->Clear("alice");
        mail_->Deliver("alice", "Subject: hi\r\n\r\nbody\r\n");
        Settings s;
        s.current_skin = "/skins/x/";
        s.timeout = 5000;
        ASSERT_TRUE(SaveConfig(dir.Path(), s));
    }
    void TearDown() override
    {
        if (session_)
            Cli("password --account Work --config-dir " + dir.Path(), "");
    }
    // An account whose file field holds `fieldPassword`.
    void WriteAccount(const std::string& fieldPassword)
    {
        TAccountList list;
        list.Append("Work", LoopbackAccount("Work", "alice", fieldPassword, mail_->Port()));
        ASSERT_TRUE(SaveAccounts(dir.Path(), list, 0));
    }
    CliRun Check() { return Cli("check --config-dir " + dir.Path()); }

    static KeyringSession* session_;
    static DovecotServer* mail_;
    // A new directory for each test, so the configuration and accounts written by one test never
    // reach the next.
    TempDir dir{"mirla-keyring-cli"};
};

KeyringSession* KeyringCli::session_ = nullptr;
DovecotServer* KeyringCli::mail_ = nullptr;

TEST_F(KeyringCli, PasswordGoesToTheKeyringOnlyAndTheCheckUsesIt)
{
    WriteAccount("alice-pw");
    // The password is given on standard input, ending in a newline.
    CliRun stored = Cli("password --account Work --config-dir " + dir.Path(), "alice-pw\n");
    ASSERT_EQ(stored.code, 0) << stored.out;
    EXPECT_FALSE(FolderHolds(dir.Path(), "alice-pw"));
    EXPECT_NE(mirla::test::ReadFile(dir.Path() + "/Accounts.ini").find("password_store = keyring"),
              std::string::npos);
    EXPECT_NE(session_->Search().find("secret = alice-pw"), std::string::npos);

    CliRun check = Check();
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_NE(check.out.find("1"), std::string::npos) << check.out;

    // The keyring is what the check reads: a wrong password there fails it.
    ASSERT_EQ(Cli("password --account Work --config-dir " + dir.Path(), "wrong\n").code, 0);
    // The file field still holds alice-pw from WriteAccount, yet the check exits 1, so the
    // password in the keyring takes the field's place.
    EXPECT_EQ(Check().code, 1);
}

TEST_F(KeyringCli, SendAuthenticatesWithTheKeyringPassword)
{
    if (std::string why = mirla::test::SubmissionServer::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    mirla::test::SubmissionServer smtp(*mail_, mirla::test::SubmissionServer::Mode::Plain, {});
    Settings s;
    s.current_skin = "/skins/x/";
    s.smtphost = "127.0.0.1";
    s.smtpport = smtp.Port();
    s.smtp_auth = true;
    ASSERT_TRUE(SaveConfig(dir.Path(), s));
    TAccountList list;
    // The field is left empty, so only the keyring can supply the SMTP login. The input at the
    // password step has no trailing newline and is still accepted.
    auto a = LoopbackAccount("Work", "alice", "", mail_->Port());
    a->auth_addr = "alice@mirla.test";
    list.Append("Work", std::move(a));
    ASSERT_TRUE(SaveAccounts(dir.Path(), list, 0));
    ASSERT_EQ(Cli("password --account Work --config-dir " + dir.Path(), "alice-pw").code, 0);

    CliRun sent = Cli("send --config-dir " + dir.Path() + " --to alice@mirla.test --subject k", "text\n");
    EXPECT_EQ(sent.code, 0) << sent.out << smtp.Log();
    EXPECT_NE(smtp.Log().find("accepted"), std::string::npos) << smtp.Log();
    EXPECT_EQ(smtp.Log().find("refused"), std::string::npos) << smtp.Log();
}

TEST_F(KeyringCli, PasswordNeverComesFromAnArgument)
{
    WriteAccount("");
    // A password given as an extra argument is refused with exit code 2 and reaches the keyring in
    // no form.
    CliRun r = Cli("password --account Work --config-dir " + dir.Path() + " alice-pw");
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_EQ(session_->Search().find("alice-pw"), std::string::npos);
}

// ------------------------------------------------------------ no keyring

// Without a Secret Service the file's password is used, and a keyring that
// never answers holds a check for no longer than `timeout` (here 1 s; the
// bus library's own limit is 25 s).
TEST(KeyringMissing, FileFieldIsUsedAndNothingHangs)
{
    // The keyring tools are needed here too, because KeyringSession provides the bus without a
    // service and the silent service.
    if (std::string why = SkipReason(); !why.empty())
        GTEST_SKIP() << why;
    DovecotServer mail({{"alice", "alice-pw"}});
    mail.Deliver("alice", "Subject: hi\r\n\r\nbody\r\n");
    struct Case {
        const char* what;
        int service;  // -1: no bus at all
    };
    const Case cases[] = {
        {"no session bus", -1},
        {"a bus without a Secret Service", int(KeyringSession::Service::None)},
        {"a Secret Service that never answers", int(KeyringSession::Service::Silent)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KeyringSession> session;
        if (c.service >= 0)
            session = std::make_unique<KeyringSession>(KeyringSession::Service(c.service));
        // With no bus at all, the session bus address is unset and the runtime directory points to
        // a path that does not exist, so no bus can be found.
        const std::string env =
            c.service < 0 ? "env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=/nonexistent " : std::string();
        TempDir dir("mirla-keyring-none");
        Settings s;
        s.current_skin = "/skins/x/";
        s.timeout = 1000;
        ASSERT_TRUE(SaveConfig(dir.Path(), s));
        TAccountList list;
        list.Append("Work", LoopbackAccount("Work", "alice", "alice-pw", mail.Port()));
        // Marked for the keyring, so the check asks it, with the field
        // still holding a password as an older version left it.
        auto marked = LoopbackAccount("Marked", "alice", "", mail.Port());
        // This account's field is empty and it is marked for the keyring, so the check has to ask
        // the keyring; in the silent case that wait is cut off by the 1000 ms timeout.
        marked->password_store = "keyring";
        list.Append("Marked", std::move(marked));
        ASSERT_TRUE(SaveAccounts(dir.Path(), list, 0));

        const auto start = std::chrono::steady_clock::now();
        CliRun check = Cli("check --config-dir " + dir.Path(), "", env);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_NE(check.out.find("Work"), std::string::npos) << check.out;
        // Ten seconds is far below the 25 s that an unbounded bus call could take, so passing
        // shows the timeout was applied.
        EXPECT_LT(took, std::chrono::seconds(10)) << check.out;

        // Storing refuses and changes nothing.
        const std::string before = mirla::test::ReadFile(dir.Path() + "/Accounts.ini");
        CliRun stored = Cli("password --account Work --config-dir " + dir.Path(), "new-pw", env);
        // With no usable keyring, storing exits 1, and Accounts.ini stays byte for byte as before.
        EXPECT_EQ(stored.code, 1) << stored.out;
        EXPECT_EQ(mirla::test::ReadFile(dir.Path() + "/Accounts.ini"), before);
    }
}
