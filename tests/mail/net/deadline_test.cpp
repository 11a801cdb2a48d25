// Whole-operation bounds against real loopback servers that drip their
// replies: every operation of the clients ends within a few waits of its
// TimeOut however slowly a server trickles a reply, while message data that
// keeps the transfer pace is not cut.
#include "mail/OrnMsg.h"
#include "mail/OrnPOP3.h"
#include "mail/OrnSMTP.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <chrono>

using mirla::test::ScriptedServer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kWaitMs = 300;
// A byte well inside every wait: without a bound for the whole operation
// each byte would restart the wait.
const ScriptedServer::Reply kDrip{"", 1, 100};

ScriptedServer::Reply Dripped(std::string text)
{
    ScriptedServer::Reply r = kDrip;
    r.text = std::move(text);
    return r;
}

// What an operation may take: its waits, plus room for a loaded machine.
constexpr auto kBound = std::chrono::milliseconds(kWaitMs * MailConnection::kOperationWaits + 1500);

ScriptedServer::Reply Pop3Answer(const std::string& line, const ScriptedServer::Reply& top)
{
    if (line.rfind("LIST", 0) == 0)
        return {"+OK 1 100000\r\n"};
    if (line.rfind("TOP", 0) == 0 || line.rfind("RETR", 0) == 0)
        return top;
    return {"+OK\r\n"};
}

class Pop3Dripping : public ::testing::Test {
protected:
    void Open(int port)
    {
        pop.Host = "127.0.0.1";
        pop.Port = std::to_string(port);
        pop.UserId = "u";
        pop.UserPasswd = "p";
        pop.TimeOut = kWaitMs;
        pop.OnError = [this](MailConnection&, int code, const std::string&) { errors.push_back(code); };
        pop.Connect();
        ASSERT_TRUE(pop.Connected);
        ASSERT_TRUE(pop.Login());
    }
    TOrnPOP pop;
    TOrnMsg msg;
    std::vector<int> errors;
};

TEST_F(Pop3Dripping, StatusLineDrippedEndsTheFetchWithinItsWaits)
{
    // The status line of TOP, a byte at a time: up to 64 KiB of it.
    ScriptedServer server("+OK hi\r\n", [](const std::string& line) {
        return Pop3Answer(line, Dripped("+OK " + std::string(70000, 'x')));
    });
    Open(server.Port());
    const auto start = Clock::now();
    EXPECT_FALSE(pop.RetrieveTop(1, 0, msg));
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_EQ(errors, std::vector<int>{ETIMEDOUT});
    EXPECT_FALSE(pop.Connected);
}

TEST_F(Pop3Dripping, MessageDataAtAnHonestPaceOutlastsTheWaits)
{
    // 60 kB over about two seconds, longer than the operation's waits, but
    // far above the pace floor: the deadline stands still while data moves.
    std::string message = "+OK\r\nSubject: slow\r\n\r\n";
    while (message.size() < 60000)
        message += std::string(70, 'd') + "\r\n";
    message += ".\r\n";
    ScriptedServer server("+OK hi\r\n", [&](const std::string& line) {
        return Pop3Answer(line, {message, 3000, 100});
    });
    Open(server.Port());
    const auto start = Clock::now();
    ASSERT_TRUE(pop.Retrieve(1, msg));
    EXPECT_GT(Clock::now() - start, std::chrono::milliseconds(kWaitMs * MailConnection::kOperationWaits));
    EXPECT_EQ(msg.Subject, "slow");
    EXPECT_TRUE(errors.empty());
}

TEST(SmtpDripping, RepliesDrippedAfterTheDataEndTheSendWithinItsWaits)
{
    // After the final dot the server trickles reply lines, each within a
    // wait: "250-" lines a byte at a time, never the final one.
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += "250-still thinking\r\n";
    ScriptedServer server("220 hi\r\n", [&](const std::string& line) -> ScriptedServer::Reply {
        if (line.rfind("DATA", 0) == 0)
            return {"354 go\r\n"};
        if (line == ".")
            return Dripped(lines);
        return {"250 ok\r\n"};
    });
    TOrnSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = std::to_string(server.Port());
    smtp.TimeOut = kWaitMs;
    std::vector<int> errors;
    smtp.OnError = [&](MailConnection&, int code, const std::string&) { errors.push_back(code); };
    smtp.Connect();
    ASSERT_FALSE(smtp.Failed);
    TOrnMsg msg;
    msg.From = "ann@example.org";
    msg.SendTo = "bob@example.org";
    msg.Text = {"hello"};
    const auto start = Clock::now();
    smtp.Send(msg);
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_TRUE(smtp.Failed);
    EXPECT_EQ(errors, std::vector<int>{ETIMEDOUT});
    EXPECT_TRUE(server.DataEnded());
}

}  // namespace
