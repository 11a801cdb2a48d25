/*
 * Runs the view subcommand of the command-line program as a separate process against a Dovecot
 * test server, and checks its stdout, stderr and exit code. One server is shared by the whole
 * suite. Before each test, SetUp empties both mailboxes, delivers two messages to alice and one to
 * bob, and writes the account list, settings and filters into a fresh temporary config directory.
 * The program reads settings only from those files, so a test that changes settings or filters
 * must call Save again before View.
 */
#include "config/ConfigFiles.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "TestAccounts.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <string>

using mirla::test::DovecotServer;
using mirla::test::LoopbackAccount;
using mirla::test::RunProgram;
using mirla::test::TempDir;

namespace {

// Holds one run's output; code stays -1 until View stores the exit status from RunProgram.
struct Result {
    int code = -1;
    std::string out, err;
};

class CliView : public ::testing::Test {
protected:
    // Both users are created once for the suite; SetUp resets their mailboxes instead of
    // restarting the server.
    static void SetUpTestSuite() { server_ = new DovecotServer({{"alice", "alice-pw"}, {"bob", "bob-pw"}}); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        // Emptying both mailboxes makes message numbers start at 1 in every test, whatever an
        // earlier test delivered or marked read.
        server_->Clear("alice");
        server_->Clear("bob");
        // Message 1 of alice is a sample file from the viewer's charset tests; the tests expect
        // its exact rendering.
        server_->Deliver("alice", mirla::test::ReadFile(std::string(MIRLA_TEST_SOURCE_DIR) +
                                                        "/tests/viewer/core/charsets/big5.eml"));
        std::string body;
        for (int i = 1; i <= 12; ++i)
            body += "line " + std::to_string(i) + "\r\n";
        // Message 2 of alice; its capitalised subject still matches the lowercase filter phrase
        // added in the first test.
        server_->Deliver("alice", "From: Ann <ann@example.org>\r\nSubject: Cheap pills here\r\n\r\n" + body);
        server_->Deliver("bob", "From: bob@example.org\r\nSubject: for bob\r\n\r\nhello bob\r\n");

        TAccountList list;
        list.Append("alice", LoopbackAccount("alice", "alice", "alice-pw", server_->Port()));
        list.Append("bob", LoopbackAccount("bob", "bob", "bob-pw", server_->Port()));
        // dead points at a free loopback port, so the connection fails; wrong logs in as bob with
        // a bad password, so the server refuses it.
        list.Append("dead", LoopbackAccount("dead", "alice", "alice-pw", mirla::test::FreeLoopbackPort()));
        list.Append("wrong", LoopbackAccount("wrong", "bob", "not-bobs", server_->Port()));
        // Two IMAP accounts for alice on the IMAP port, one with the right password and one with a
        // wrong one; protocol and security are changed after LoopbackAccount builds each one.
        for (const auto& [name, password] : {std::pair {"imap", "alice-pw"}, {"imap-wrong", "not-alices"}}) {
            auto imap = LoopbackAccount(name, "alice", password, server_->ImapPort());
            imap->protocol = "imap";
            imap->security = "none";
            list.Append(name, std::move(imap));
        }
        std::string error;
        ASSERT_TRUE(SaveAccounts(dir.Path(), list, 0, &error)) << error;
        settings.current_skin = dir.Path() + "/skins/Default/";
        Save();
    }
    // Writes the fixture's current settings and filter list to the files the program reads; the
    // filter file also takes max_size as text and auth_fltr.
    void Save()
    {
        std::string error;
        ASSERT_TRUE(SaveConfig(dir.Path(), settings, &error)) << error;
        ASSERT_TRUE(SaveFilters(dir.Path(), filters, std::to_string(settings.max_size), settings.auth_fltr, &error))
            << error;
    }
    // args is taken by value, so the prefix is inserted into a copy; View({"--account","bob","1"})
    // runs MIRLA_CLI view --config-dir <dir> --account bob 1.
    Result View(std::vector<std::string> args)
    {
        Result r;
        args.insert(args.begin(), {MIRLA_CLI, "view", "--config-dir", dir.Path()});
        r.code = RunProgram(args, &r.out, &r.err);
        return r;
    }

    static DovecotServer* server_;
    // Each test gets its own directory, so config files written by one test are not seen by the
    // next.
    TempDir dir {"mirla-cli-view"};
    Settings settings;
    TFilterList filters;
};

DovecotServer* CliView::server_ = nullptr;

} // namespace

// The runs build on each other: every Save keeps earlier changes, so the last run has filter,
// readlg and header_only all on.
TEST_F(CliView, PrintsTheViewersLinesWithTheSettingsOfTheFiles)
{
    // With default settings the first account, alice, is used, and message 1 prints in full:
    // header lines, a rule, then the body.
    Result r = View({"1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "寄件者:王小明\n位址 : ming@example.tw\n主旨 : 會議通知\n日期 : Mon, 3 Jun 2024 10:00:00 +0800\n"
                     "大小 : 268位元組\n-------------------------------\n明天下午三點開會。\n請準時出席。\n");

    // The spam list of QoFilter.ini, and a full read past it.
    settings.filter = true;
    filters.Append("cheap pills");
    Save();
    r = View({"2"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Only the first line is compared: a filtered message begins with the banner.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "***** FILTERED MESSAGE ! *****");
    settings.readlg = true;
    settings.nblg = 3;
    Save();
    // --full reads past the filter; with readlg on and nblg 3, only three body lines follow the
    // count notice.
    r = View({"--full", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("主旨 : Cheap pills here\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n*** 3 lines read ***\n\nline 1\nline 2\nline 3\n"), std::string::npos);
    EXPECT_EQ(r.out.find("line 4"), std::string::npos);

    settings.header_only = true;
    Save();
    r = View({"--account", "bob", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Starting rfind at size()-2 skips the final newline, so the substring is the last line alone,
    // which must be the rule.
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "-------------------------------\n");
    EXPECT_EQ(r.out.find("hello bob"), std::string::npos);

    // Nothing was deleted.
    EXPECT_EQ(server_->Messages("alice").size(), 2u);
    EXPECT_EQ(server_->Messages("bob").size(), 1u);
}

// Exit code 2 means a bad argument or setting, and 1 means a failed connection or login; in every
// case stdout stays empty.
TEST_F(CliView, ExitCodesSaySettingsProblemsAndFailedFetches)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // Message 3 exceeds alice's two messages; -1 is rejected as not a number rather than as out of
    // range; no arguments asks which message.
    const Case cases[] = {
        {{"3"}, 2, "no message 3"},
        {{"x1"}, 2, "not a message number"},
        {{"-1"}, 2, "not a message number"},
        {{}, 2, "which message?"},
        {{"--account", "nobody", "1"}, 2, "no account named 'nobody'"},
        {{"--account", "dead", "1"}, 1, "-Err : dead 伺服器拒絕連線 ("},
        {{"--account", "wrong", "1"}, 1, "-Err : wrong 伺服器拒絕了帳號或密碼 (-ERR "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const Result r = View(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // Message 0 is the viewer's no-mail text.
    const Result none = View({"0"});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "沒信 \n");
}

// Over IMAP the view numbers the unread messages as the viewer does; a
// message printed whole is read from then on, and nothing is deleted.
TEST_F(CliView, ImapAccountsNumberTheUnreadMessages)
{
    // Printing message 1 whole marks it read, so on the next run message 1 is the second unread
    // message.
    Result r = View({"--account", "imap", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "寄件者:王小明\n位址 : ming@example.tw\n主旨 : 會議通知\n日期 : Mon, 3 Jun 2024 10:00:00 +0800\n"
                     "大小 : 268位元組\n-------------------------------\n明天下午三點開會。\n請準時出席。\n");
    r = View({"--account", "imap", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("主旨 : Cheap pills here\n"), std::string::npos) << r.out;

    // Both messages are now read, so no unread message is left and the error reports a count of 0.
    r = View({"--account", "imap", "1"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("no message 1: imap holds 0"), std::string::npos) << r.err;
    r = View({"--account", "imap-wrong", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("-Err : imap-wrong 伺服器拒絕了帳號或密碼"), std::string::npos) << r.err;
    // Reading over IMAP only marked messages as seen; both are still there.
    EXPECT_EQ(server_->Messages("alice").size(), 2u);
}
