// TOrnPOP against a real Dovecot on loopback: one server for the whole
// binary, each test with its own mailbox user.
#include "mail/OrnMsg.h"
#include "mail/OrnPOP3.h"
#include "TestData.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>

using mirla::test::DovecotServer;

namespace {

using mirla::test::BinaryBytes;

// One server for every test. The environment creates it before the first test and deletes it after
// the last, and each test adds its own user.
DovecotServer* server = nullptr;

class DovecotEnvironment : public ::testing::Environment {
public:
    // It starts with no users; each test adds one in SetUp, which keeps the mailboxes apart.
    void SetUp() override { server = new DovecotServer(std::vector<mirla::test::MailUser>{}); }
    void TearDown() override
    {
        delete server;
        server = nullptr;
    }
};
// Registering at static initialisation makes gtest run SetUp before any test body uses server.
const auto* const env = ::testing::AddGlobalTestEnvironment(new DovecotEnvironment);

std::string SimpleMessage(const std::string& subject, const std::string& body)
{
    // The Message-ID is built from the subject, so subjects within one mailbox should differ.
    return "From: Ann Example <ann@example.org>\r\nTo: bob@example.org\r\nSubject: " + subject
           + "\r\nDate: Sat, 12 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + subject
           + "@example.org>\r\n\r\n" + body;
}

// Every three input bytes become four characters. A final group of one or two bytes is padded with
// '='. Each output line, the partial last one included, ends in CRLF.
std::string Base64Lines(const std::string& bytes)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out, line;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 2]);
        line += abc[(v >> 18) & 63];
        line += abc[(v >> 12) & 63];
        line += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        line += i + 2 < bytes.size() ? abc[v & 63] : '=';
        // 76 characters hold 57 input bytes, so a 1000-byte input gives 17 full lines and a
        // 32-character last line.
        if (line.size() == 76) {
            out += line + "\r\n";
            line.clear();
        }
    }
    return line.empty() ? out : out + line + "\r\n";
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
        // The server log is printed with any failure, together with the last error event when
        // there is one.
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
    const std::optional<TOrnPOP::TStat> stat = pop.Stat();
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->Count, 2u);
    // Dovecot refuses LAST: silent, no event.
    EXPECT_EQ(stat->NewCount, std::nullopt);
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
    // The count drops at once on the client side, while the server deletes only at QUIT.
    EXPECT_EQ(pop.MailCount(), 1u);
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
    const std::optional<TOrnPOP::TStat> left = pop.Stat();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->Count, 1u);
    // The one message left is the former second message, and its unique id is expected to be 16
    // characters long.
    EXPECT_EQ(pop.GetUIDL(1).size(), 16u);
    pop.Quit();
    EXPECT_TRUE(errors.empty());
}

TEST_F(Pop3Server, RetrievesSmallLargeAndStuffedMessages)
{
    // Lines that a server must dot-stuff, the last one included.
    std::string stuffed = "plain\r\n.\r\n..\r\n.hidden\r\n...dots\r\n.";
    server->Deliver(user, SimpleMessage("stuffed", stuffed + "\r\n"));
    std::string big;
    std::vector<std::string> bigLines;
    // Lines are built until the body reaches 3 MiB. Each line is "line N" followed by 60 copies of
    // a letter that cycles through the alphabet.
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) {
        bigLines.push_back("line " + std::to_string(i) + std::string(60, char('a' + i % 26)));
        big += bigLines.back() + "\r\n";
    }
    server->Deliver(user, SimpleMessage("big", big));
    LogIn();
    const std::optional<TOrnPOP::TStat> stat = pop.Stat();
    ASSERT_TRUE(stat);
    ASSERT_EQ(stat->Count, 2u);

    std::vector<int> progress;
    pop.OnRetrieveProgress = [&](MailConnection&, std::uint16_t p) { progress.push_back(p); };
    TOrnMsg msg;
    ASSERT_TRUE(pop.Retrieve(1, msg));
    EXPECT_EQ(msg.Subject, "stuffed");
    EXPECT_EQ(msg.From, "ann@example.org");
    EXPECT_EQ(msg.FromName, "Ann Example");
    EXPECT_EQ(msg.Text, (std::vector<std::string>{"plain", ".", "..", ".hidden", "...dots", "."}));
    EXPECT_GT(msg.Size, 0);

    progress.clear();
    ASSERT_TRUE(pop.Retrieve(2, msg));
    EXPECT_EQ(msg.Subject, "big");
    EXPECT_EQ(msg.Text, bigLines);
    EXPECT_GT(msg.Size, 3 * 1024 * 1024);
    // A body of over 3 MiB is read in many receives, so at least nine threshold reports are
    // expected before the end.
    ASSERT_GE(progress.size(), 9u);
    // The first report comes once 10 % has arrived: exactly 10 or a little
    // past it, as the receives fall.
    EXPECT_GE(progress.front(), 10);
    EXPECT_LT(progress.front(), 20);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.back(), 100);

    // Header and the first lines only.
    ASSERT_TRUE(pop.RetrieveTop(2, 3, msg));
    EXPECT_EQ(msg.Subject, "big");
    EXPECT_EQ(msg.Text, (std::vector<std::string>{bigLines[0], bigLines[1], bigLines[2]}));

    // A message number the server does not have.
    EXPECT_FALSE(pop.Retrieve(9, msg));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("2004 ", 0), 0u);
    EXPECT_FALSE(pop.Connected);
}

TEST_F(Pop3Server, RetrievesMultipartWithAttachments)
{
    std::string pdf = BinaryBytes(300 * 1024, 7);
    std::string zip = BinaryBytes(1000, 11);
    // The first attachment is named through Content-Type's name, and the second through
    // Content-Disposition's filename. The preamble must not appear in Text, and ".dot line" must
    // survive the dot-stuffing of the transfer.
    std::string raw = "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: files\r\n"
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"XyZ\"\r\n\r\n"
                      "preamble\r\n--XyZ\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n\r\n"
                      "see attached\r\n.dot line\r\n"
                      "--XyZ\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(pdf) +
                      "--XyZ\r\nContent-Type: application/zip\r\nContent-Transfer-Encoding: base64\r\n"
                      "Content-Disposition: attachment; filename=\"a.zip\"\r\n\r\n" + Base64Lines(zip) +
                      "--XyZ--\r\n";
    server->Deliver(user, raw);
    LogIn();
    pop.Stat();
    TOrnMsg msg;
    ASSERT_TRUE(pop.Retrieve(1, msg));
    EXPECT_EQ(msg.Subject, "files");
    EXPECT_EQ(msg.Text, (std::vector<std::string>{"see attached", ".dot line"}));
    ASSERT_EQ(msg.AttachedFiles.Count(), 2u);
    EXPECT_EQ(msg.AttachedFiles[0].FileName, "report.pdf");
    EXPECT_TRUE(msg.AttachedFiles[0].Body == pdf);
    EXPECT_EQ(msg.AttachedFiles[1].FileName, "a.zip");
    EXPECT_TRUE(msg.AttachedFiles[1].Body == zip);
    pop.Quit();
    EXPECT_TRUE(errors.empty());
}

TEST_F(Pop3Server, NothingListeningLeavesFailedWithoutEvent)
{
    // Nothing listens on a free port, so Connect fails and sets Failed without raising OnError.
    pop.Port = std::to_string(mirla::test::FreeLoopbackPort());
    pop.Connect();
    EXPECT_TRUE(pop.Failed);
    EXPECT_FALSE(pop.Connected);
    EXPECT_TRUE(errors.empty());
}

}  // namespace
