// TOrnPOP against a real Dovecot on loopback: one server for the whole
// binary, each test with its own mailbox user.
#include "OrnPOP3.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <memory>

using mirla::test::DovecotServer;

namespace {

DovecotServer* server = nullptr;

class DovecotEnvironment : public ::testing::Environment {
public:
    void SetUp() override { server = new DovecotServer(std::vector<mirla::test::MailUser>{}); }
    void TearDown() override
    {
        delete server;
        server = nullptr;
    }
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new DovecotEnvironment);

std::string SimpleMessage(const std::string& subject, const std::string& body)
{
    return "From: Ann Example <ann@example.org>\r\nTo: bob@example.org\r\nSubject: " + subject
           + "\r\nDate: Sat, 12 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + subject
           + "@example.org>\r\n\r\n" + body;
}

class Pop3Server : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Dovecot folds user names to lower case.
        for (char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
            user += char(std::tolower(static_cast<unsigned char>(c)));
        server->AddUser({user, "pw-" + user});
        pop.Host = "127.0.0.1";
        pop.Port = std::to_string(server->Port());
        pop.UserId = user;
        pop.UserPasswd = "pw-" + user;
        pop.OnError = [this](MailConnection&, int code, const std::string& msg) {
            errors.push_back(std::to_string(code) + " " + msg);
        };
    }

    void LogIn()
    {
        pop.Connect();
        ASSERT_FALSE(pop.Failed) << server->Log();
        ASSERT_TRUE(pop.Login()) << (errors.empty() ? "" : errors.back()) << "\n" << server->Log();
    }

    std::string user;
    TOrnPOP pop;
    std::vector<std::string> errors;
};

TEST_F(Pop3Server, CheckCycleCountsMessages)
{
    server->Deliver(user, SimpleMessage("one", "first\r\n"));
    server->Deliver(user, SimpleMessage("two", "second\r\n"));
    LogIn();
    pop.Stat();
    EXPECT_EQ(pop.MailCount, 2);
    // Dovecot refuses LAST: silent, no event.
    EXPECT_FALSE(pop.LastSupported);
    EXPECT_EQ(pop.NewMailCount, 0);
    EXPECT_TRUE(pop.Connected);
    EXPECT_TRUE(errors.empty());
    pop.Quit();
    EXPECT_FALSE(pop.Connected);
}

TEST_F(Pop3Server, WrongPasswordIsRefused)
{
    pop.UserPasswd = "wrong";
    pop.Connect();
    ASSERT_FALSE(pop.Failed);
    EXPECT_FALSE(pop.Login());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("2001 ", 0), 0u) << errors[0];
    EXPECT_FALSE(pop.Connected);
}

TEST_F(Pop3Server, DeleteTakesEffectAtQuit)
{
    server->Deliver(user, SimpleMessage("one", "first\r\n"));
    server->Deliver(user, SimpleMessage("two", "second\r\n"));
    LogIn();
    pop.Stat();
    pop.Delete(1);
    EXPECT_EQ(pop.MailCount, 1);
    EXPECT_TRUE(errors.empty());
    // Deleting it twice is refused by the server.
    pop.Delete(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("2003 ", 0), 0u);
    // The refusal closed the connection without QUIT: nothing was deleted.
    EXPECT_EQ(server->Messages(user).size(), 2u);

    errors.clear();
    LogIn();
    pop.Stat();
    pop.Delete(2);
    pop.Quit();
    LogIn();
    pop.Stat();
    EXPECT_EQ(pop.MailCount, 1);
    EXPECT_EQ(pop.GetUIDL(1).size(), 16u);
    pop.Quit();
    EXPECT_TRUE(errors.empty());
}

TEST_F(Pop3Server, NothingListeningLeavesFailedWithoutEvent)
{
    pop.Port = std::to_string(mirla::test::FreeLoopbackPort());
    pop.Connect();
    EXPECT_TRUE(pop.Failed);
    EXPECT_FALSE(pop.Connected);
    EXPECT_TRUE(errors.empty());
}

}  // namespace
