/*
 * Runs the command-line tool as a child shell process against a suite-wide local mail server and a
 * temporary config directory, then checks its stdout, stderr and exit code. The server holds two
 * users, alice and bob. Before each test both mailboxes are cleared and two messages go to alice.
 * A test builds an account list, saves it into the directory and calls the tool's check command on
 * that directory. The password test instead feeds text on stdin and confirms that the printed
 * form, read back from a saved accounts file, gives the same password.
 */
#include "config/ConfigFiles.h"
#include "config/PasswordScrambler.h"
#include "config/StringLists.h"
#include "TestAccounts.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

using mirla::test::DovecotServer;
using mirla::test::LoopbackAccount;
using mirla::test::TempDir;

namespace {

// The code stays -1 when popen fails or the child does not exit normally, so it never matches a
// real exit status of 0 to 255.
struct Result {
    int code = -1;
    std::string out;
};

// Runs a shell command line; stdout captured, stderr kept apart.
Result Shell(const std::string& line, std::string* err = nullptr)
{
    // The counter and the process id together give each call its own stderr file, both within this
    // process and across test processes running at once.
    static int serial = 0;
    const std::string errFile = std::string(MIRLA_TEST_BINARY_DIR) + "/cli_check_test.err." +
                                std::to_string(::getpid()) + "." + std::to_string(++serial);
    Result r;
    // The shell sends stderr to the file, so only stdout comes through the pipe and the two
    // streams are checked apart.
    FILE* p = popen((line + " 2>" + errFile).c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    // Reading until end of stream gathers all output before pclose waits for the child.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The stderr file is read only when the caller asks for it, but it is removed on every path
    // after a successful popen.
    if (err)
        *err = mirla::test::ReadFile(errFile);
    std::remove(errFile.c_str());
    return r;
}

std::string Cli() { return MIRLA_CLI; }

class CliCheck : public ::testing::Test {
protected:
    // One server serves the whole suite, so each test's state is reset by SetUp, not by restarting
    // the server.
    static void SetUpTestSuite() { server_ = new DovecotServer({{"alice", "alice-pw"}, {"bob", "bob-pw"}}); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        server_->Clear("alice");
        server_->Clear("bob");
        // Alice's two messages are the source of every "2" count expected below, and bob's empty
        // box gives the "沒信" line.
        for (int i = 0; i < 2; ++i)
            server_->Deliver("alice", "Subject: hi\r\n\r\nbody\r\n");
    }
    void WriteAccounts(TAccountList& list)
    {
        std::string error;
        ASSERT_TRUE(SaveAccounts(dir.Path(), list, 0, &error)) << error;
    }
    Result Check(std::string* err = nullptr) { return Shell(Cli() + " check --config-dir " + dir.Path(), err); }

    static DovecotServer* server_;
    TempDir dir{"mirla-cli-check"};
};

DovecotServer* CliCheck::server_ = nullptr;

} // namespace

TEST_F(CliCheck, PrintsEachActiveAccountThenTheTotal)
{
    const int port = server_->Port();
    TAccountList list;
    list.Append("mail", LoopbackAccount("mail", "alice", "alice-pw", port));
    // The account made with a trailing true does not appear in the output below, and it adds
    // nothing to the total.
    list.Append("off", LoopbackAccount("off", "bob", "bob-pw", port, true));
    list.Append("empty", LoopbackAccount("empty", "bob", "bob-pw", port));
    WriteAccounts(list);

    Result r = Check();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "mail 2 封信    \nempty 沒信 \n總計  : 2 封郵件 \n");

    // A refused login makes the run fail, and says which account.
    list.Append("wrong", LoopbackAccount("wrong", "bob", "not-bobs", port));
    WriteAccounts(list);
    std::string err;
    r = Check(&err);
    // Exit code 1 reports a failed account, yet the other accounts still print and the total is
    // still given.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "mail 2 封信    \nempty 沒信 \n-Err : wrong 伺服器拒絕了帳號或密碼\n總計  : 2 封郵件 \n");
    EXPECT_NE(err.find("wrong -ERR"), std::string::npos) << err;
    EXPECT_NE(err.find("\nwrong: 伺服器拒絕了帳號或密碼 (-ERR [AUTH] Authentication failed.)\n"), std::string::npos)
        << err;
    // stderr carries the server's reply, but never the password that was sent.
    EXPECT_EQ(err.find("not-bobs"), std::string::npos) << "the password must not be shown";
}

// The test server has no TLS: an account that asks for it fails with the
// reason on stderr, as does one whose security value is unknown.
TEST_F(CliCheck, SecurityFailuresSayWhyOnStderr)
{
    const int port = server_->Port();
    TAccountList list;
    list.Append("stls", LoopbackAccount("stls", "alice", "alice-pw", port));
    list.ObjectAt(0)->security = "starttls";
    list.Append("typo", LoopbackAccount("typo", "alice", "alice-pw", port));
    list.ObjectAt(1)->security = "ssl";
    WriteAccounts(list);
    std::string err;
    const Result r = Check(&err);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "-Err : stls 無法建立安全連線\n-Err : typo 連線安全性設定無效\n總計  : 0 封郵件 \n");
    EXPECT_NE(err.find("\nstls: 無法建立安全連線 (-ERR STLS refused: "), std::string::npos) << err;
    EXPECT_NE(err.find("\ntypo: 連線安全性設定無效 (security = ssl is not"), std::string::npos) << err;
    EXPECT_NE(err.find("stls -ERR STLS refused"), std::string::npos) << err;
    EXPECT_NE(err.find("typo  security = ssl is not"), std::string::npos) << err;
}

// Web-mail accounts are checked too, against a local web server standing in
// for the service; a failure says why on stderr without the password.
TEST_F(CliCheck, WebMailAccountsAreCountedAndTheirFailuresExplained)
{
    mirla::test::WebServer web;
    web.SetPage("hot", "<!-- FILE: title.asp-->Inbox (4 new)");
    // Both web URLs point at the local server. The yahoo path "/error" answers with status 500,
    // which the stderr check below expects.
    mirla::test::WriteFile(dir.Path() + "/Mirla.ini", "hotmail_url = " + web.Base() + "/hot\r\n"
                                                      "yahoo_url = " + web.Base() + "/error\r\n");
    TAccountList list;
    list.Append("mail", LoopbackAccount("mail", "alice", "alice-pw", server_->Port()));
    list.Append("hot", LoopbackAccount("hot", "me@example.com", "hot&pw", 0));
    list.ObjectAt(1)->web = 1;
    list.Append("yah", LoopbackAccount("yah", "me", "yah&pw", 0));
    list.ObjectAt(2)->web = 2;
    WriteAccounts(list);
    std::string err;
    const Result r = Check(&err);
    EXPECT_EQ(r.code, 1);
    // The total 6 is alice's 2 from POP3 plus the 4 read from the web page title.
    EXPECT_EQ(r.out, "mail 2 封信    \nhot 4 封信    \n-Err : yah\n總計  : 6 封郵件 \n");
    EXPECT_EQ(err, "yah: HTTP status 500\n");
    ASSERT_EQ(web.Requests().size(), 2u);
    // The first request's line carries the password with "&" percent-encoded as %26, so it cannot
    // split the form field.
    EXPECT_NE(web.Requests()[0].line.find("login=me&passwd=hot%26pw "), std::string::npos);
}

// An IMAP account counts its unseen mail and says why it failed as a POP3
// account does.
TEST_F(CliCheck, ImapAccountsPrintTheirUnseenCount)
{
    TAccountList list;
    // This account uses the server's IMAP port and protocol, while "mail" reads the same mailbox
    // over POP3. The total 4 is 2 from each.
    list.Append("imap", LoopbackAccount("imap", "alice", "alice-pw", server_->ImapPort()));
    list.ObjectAt(0)->protocol = "imap";
    list.Append("mail", LoopbackAccount("mail", "alice", "alice-pw", server_->Port()));
    list.Append("wrong", LoopbackAccount("wrong", "bob", "not-bobs", server_->ImapPort()));
    list.ObjectAt(2)->protocol = "imap";
    WriteAccounts(list);
    std::string err;
    const Result r = Check(&err);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "imap 2 封信    \nmail 2 封信    \n-Err : wrong 伺服器拒絕了帳號或密碼\n總計  : 4 封郵件 \n");
    EXPECT_NE(err.find("\nwrong: 伺服器拒絕了帳號或密碼 (NO "), std::string::npos) << err;
    EXPECT_EQ(err.find("not-bobs"), std::string::npos) << "the password must not be shown";
}

TEST_F(CliCheck, OneActiveAccountPrintsNoTotal)
{
    TAccountList list;
    list.Append("one", LoopbackAccount("one", "alice", "alice-pw", server_->Port()));
    WriteAccounts(list);
    const Result r = Check();
    EXPECT_EQ(r.code, 0);
    // With one active account the output has no total line.
    EXPECT_EQ(r.out, "one 2 封信    \n");
}

TEST_F(CliCheck, SettingsProblemsExitWithTwoAndAMessage)
{
    std::string err;
    // A config directory that does not exist is a settings problem and gives exit code 2, not 1.
    Result r = Shell(Cli() + " check --config-dir " + dir.Path() + "/missing", &err);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(err.find("does not exist"), std::string::npos);

    r = Check(&err); // no Accounts.ini
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(err.find("Accounts.ini"), std::string::npos);

    TAccountList list;
    // A list whose only account is inactive counts as a settings problem: exit 2 with nothing on
    // stdout.
    list.Append("off", LoopbackAccount("off", "alice", "alice-pw", server_->Port(), true));
    WriteAccounts(list);
    r = Check(&err);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(err.find("不是有效的帳號"), std::string::npos);
    EXPECT_TRUE(r.out.empty());

    // An extra argument after the directory is rejected with exit code 2.
    r = Shell(Cli() + " check --config-dir " + dir.Path() + " extra", &err);
    EXPECT_EQ(r.code, 2);
}

TEST(CliPassword, PrintsTheStoredFormThatReadsBack)
{
    struct Case {
        std::string input;
        std::string password;
    };
    // Per the cases, one trailing "\n" or "\r\n" is dropped, while trailing blanks and inner
    // newlines are kept as part of the password.
    const Case cases[] = {
        {"secret\n", "secret"},
        {"secret", "secret"},
        {"with blanks and = signs \r\n", "with blanks and = signs "},
        {"\n", ""},
        {"two\nlines\n", "two\nlines"},
    };
    TempDir dir("mirla-cli-password");
    for (const Case& c : cases) {
        mirla::test::WriteFile(dir.Path() + "/in", c.input);
        const Result r = Shell(Cli() + " password < " + dir.Path() + "/in");
        SCOPED_TRACE(c.password);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, ScramblePassword(c.password) + "\n");
        // The printed form, put into Accounts.ini, gives the password back.
        mirla::test::WriteFile(dir.Path() + "/Accounts.ini",
                               "[Account1]\r\nacc_name = a\r\nuser_name = u\r\npassword = " +
                                   r.out.substr(0, r.out.size() - 1) + "\r\n");
        TAccountList list;
        Settings settings;
        ASSERT_TRUE(ReadAccounts(dir.Path(), list, settings));
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.ObjectAt(0)->password, c.password);
    }
    // Input of 256 characters, and an extra argument, each give exit code 2.
    mirla::test::WriteFile(dir.Path() + "/in", std::string(256, 'p'));
    EXPECT_EQ(Shell(Cli() + " password < " + dir.Path() + "/in").code, 2);
    EXPECT_EQ(Shell(Cli() + " password extra < /dev/null").code, 2);
}
