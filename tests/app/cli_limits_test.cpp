// mirla-cli view and send against servers that drip their replies, and send
// with attachments that are no regular files: each ends on its own, in
// time, with the exit code of its failures.
#include "config/ConfigFiles.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "mail/MailConnection.h"
#include "ScriptedServer.h"
#include "TestAccounts.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>

using mirla::test::RunProgram;
using mirla::test::ScriptedServer;
using Clock = std::chrono::steady_clock;

namespace {

// The timeout setting of these tests, and what a run may take with it:
// the operation's waits, plus the program's start on a loaded machine.
constexpr int kTimeoutMs = 1000;
constexpr auto kBound = std::chrono::milliseconds(kTimeoutMs * MailConnection::kOperationWaits + 3000);

struct CliRun {
    int code = -1;
    std::string out, err;
    Clock::duration took{};
};

class CliLimits : public ::testing::Test {
protected:
    // Settings with the short timeout, one account on `popPort`, and the
    // SMTP server on `smtpPort`.
    void Configure(int popPort, int smtpPort)
    {
        Settings s;
        s.timeout = kTimeoutMs;
        s.smtphost = "127.0.0.1";
        s.smtpport = smtpPort;
        std::string error;
        ASSERT_TRUE(SaveConfig(dir.Path(), s, &error)) << error;
        TAccountList list;
        auto acc = mirla::test::LoopbackAccount("main", "u", "p", popPort);
        acc->auth_addr = "ann@example.org";
        list.Append("main", std::move(acc));
        ASSERT_TRUE(SaveAccounts(dir.Path(), list, 0, &error)) << error;
        mirla::test::WriteFile(dir.Path() + "/body.txt", "hello\n");
    }
    // The program under `timeout`, so a run that never ends fails the test
    // (exit 124) instead of holding it.
    CliRun Cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"timeout", "30", MIRLA_CLI});
        args.insert(args.begin() + 4, {"--config-dir", dir.Path()});
        CliRun r;
        const auto start = Clock::now();
        r.code = RunProgram(args, &r.out, &r.err);
        r.took = Clock::now() - start;
        return r;
    }
    CliRun Send(const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args{"send", "--to", "bob@example.org", "--body-file", dir.Path() + "/body.txt"};
        args.insert(args.end(), more.begin(), more.end());
        return Cli(args);
    }

    mirla::test::TempDir dir{"mirla-cli-limits"};
};

// An SMTP server that takes everything; `afterData` answers the final dot.
ScriptedServer::Answer Smtp(ScriptedServer::Reply afterData = {"250 queued\r\n"})
{
    return [afterData](const std::string& line) -> ScriptedServer::Reply {
        if (line.rfind("DATA", 0) == 0)
            return {"354 go\r\n"};
        if (line == ".")
            return afterData;
        if (line.rfind("QUIT", 0) == 0)
            return {"221 bye\r\n"};
        return {"250 ok\r\n"};
    };
}

TEST_F(CliLimits, ViewOfADrippedStatusLineEndsWithinItsWaits)
{
    ScriptedServer pop("+OK hi\r\n", [](const std::string& line) -> ScriptedServer::Reply {
        if (line.rfind("STAT", 0) == 0 || line.rfind("LIST", 0) == 0)
            return {"+OK 1 100\r\n"};
        if (line.rfind("LAST", 0) == 0)
            return {"+OK 0\r\n"};
        if (line.rfind("TOP", 0) == 0)
            return {"+OK " + std::string(70000, 'x'), 1, 200};
        return {"+OK\r\n"};
    });
    Configure(pop.Port(), 25);
    const CliRun r = Cli({"view", "1"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_LT(r.took, kBound);
}

TEST_F(CliLimits, SendWithRepliesDrippedAfterTheDataEndsWithinItsWaits)
{
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += "250-still thinking\r\n";
    ScriptedServer smtp("220 hi\r\n", Smtp({lines, 1, 200}));
    Configure(110, smtp.Port());
    const CliRun r = Send();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_LT(r.took, kBound);
    EXPECT_TRUE(smtp.DataEnded());
}

TEST_F(CliLimits, SendRefusesAttachmentsThatAreNoRegularFiles)
{
    ScriptedServer smtp("220 hi\r\n", Smtp());
    Configure(110, smtp.Port());
    const std::string fifo = dir.Path() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& file : {fifo, std::string("/dev/zero"), dir.Path()}) {
        SCOPED_TRACE(file);
        const CliRun r = Send({"--attach", file});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "mirla-cli send: attachment " + file + " is not a regular file\n");
    }
    const CliRun missing = Send({"--attach", dir.Path() + "/none"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "mirla-cli send: cannot read attachment " + dir.Path() + "/none\n");
    EXPECT_FALSE(smtp.DataEnded());
    // A regular file, also through a link, goes out.
    mirla::test::WriteFile(dir.Path() + "/real.txt", "data");
    ASSERT_EQ(::symlink((dir.Path() + "/real.txt").c_str(), (dir.Path() + "/link.txt").c_str()), 0);
    const CliRun ok = Send({"--attach", dir.Path() + "/link.txt"});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_TRUE(smtp.DataEnded());
}

}  // namespace
