// The whole road against real servers: TOrnSMTP sends through OpenSMTPD,
// which delivers into maildirs that Dovecot serves, and TOrnPOP fetches
// each recipient's copy. One pair of servers for the whole binary.
#include "mail/OrnMsg.h"
#include "mail/OrnPOP3.h"
#include "mail/OrnSMTP.h"
#include "TestData.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>

using mirla::test::DovecotServer;
using mirla::test::SmtpdServer;

namespace {

using mirla::test::BinaryBytes;

// Each password is "pw-" followed by the user name, which Fetch relies on when it builds
// UserPasswd.
const std::vector<mirla::test::MailUser> kUsers = {
    {"to1", "pw-to1"}, {"to2", "pw-to2"}, {"cc1", "pw-cc1"}, {"bcc1", "pw-bcc1"}, {"solo", "pw-solo"},
    {"part1", "pw-part1"}};

// Both stay null when the servers cannot run. SmtpLoop's SetUp skips every test in that case
// before either pointer is used.
DovecotServer* store = nullptr;
SmtpdServer* smtpd = nullptr;

// Starts the two servers once for the whole binary. Dovecot starts first because the SMTP server
// is built on it to deliver into its maildirs, and TearDown deletes them in the reverse order.
class ServersEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // An unavailable server leaves both pointers null, and the tests skip with the same
        // reason.
        if (!SmtpdServer::Unavailable().empty())
            return;
        store = new DovecotServer(kUsers);
        smtpd = new SmtpdServer(*store);
    }
    void TearDown() override
    {
        delete smtpd;
        delete store;
    }
};
// Registering during static initialisation puts the environment in place before main runs the
// tests. gtest takes ownership of the object.
const auto* const env = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

class SmtpLoop : public ::testing::Test {
protected:
    // Each code is stored in front of its message, so tests can match "550 " as a prefix.
    void SetUp() override
    {
        std::string why = SmtpdServer::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        smtp.Host = "127.0.0.1";
        smtp.Port = std::to_string(smtpd->Port());
        smtp.OnError = [this](MailConnection&, int code, const std::string& msg) {
            errors.push_back(std::to_string(code) + " " + msg);
        };
    }

    // Fetches message `index` of the user's mailbox, parsed.
    void Fetch(const std::string& user, int index, TOrnMsg& msg)
    {
        // A new POP connection is made for each fetch. The index is narrowed to 16 bits for
        // Retrieve, and a failed ASSERT only returns from Fetch.
        TOrnPOP pop;
        pop.Host = "127.0.0.1";
        pop.Port = std::to_string(store->Port());
        pop.UserId = user;
        pop.UserPasswd = "pw-" + user;
        pop.Connect();
        ASSERT_TRUE(pop.Login());
        pop.Stat();
        ASSERT_TRUE(pop.Retrieve(std::uint16_t(index), msg));
        pop.Quit();
    }

    TOrnSMTP smtp;
    std::vector<std::string> errors;
};

// The binary attachment is 3 MiB plus 17 bytes, or 3,145,745 bytes. A text line starts with a dot,
// and the text is Base64 in ISO-8859-1. Each of the four recipients must get one intact copy. None
// of the copies may carry a Bcc header.
TEST_F(SmtpLoop, MessageWithCcBccAndAttachmentsArrivesIntact)
{
    mirla::test::TempDir files;
    std::string binary = BinaryBytes(3 * 1024 * 1024 + 17, 5);
    std::string notes = "line one\nline two\n";
    mirla::test::WriteFile(files.Path() + "/data.bin", binary);
    mirla::test::WriteFile(files.Path() + "/notes.txt", notes);

    TOrnMsg msg;
    msg.UserName = "Ann Example";
    msg.From = "ann@" + smtpd->Domain();
    msg.SendTo = "To One <" + smtpd->Address("to1") + ">, " + smtpd->Address("to2");
    msg.CC = smtpd->Address("cc1");
    msg.BCC = smtpd->Address("bcc1");
    msg.Subject = "Loop test";
    msg.Text = {"Hello,", ".a line with a dot", "", "bye"};
    msg.TextEncoding = teBase64;
    msg.CharSet = "ISO-8859-1";
    msg.AttachedFiles.Add(files.Path() + "/data.bin");
    msg.AttachedFiles.Add(files.Path() + "/notes.txt");

    std::vector<int> progress;
    smtp.OnSendProgress = [&](MailConnection&, std::uint16_t p) { progress.push_back(p); };
    smtp.Connect();
    ASSERT_FALSE(smtp.Failed) << smtpd->Log();
    ASSERT_TRUE(smtp.Send(msg));
    smtp.Quit();
    // The streamed errors[0] is evaluated only when the expectation fails, and errors is non-empty
    // then.
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_FALSE(progress.empty());

    for (const char* user : {"to1", "to2", "cc1", "bcc1"}) {
        SCOPED_TRACE(user);
        ASSERT_TRUE(smtpd->WaitForMessages(user, 1)) << smtpd->Log();
        TOrnMsg got;
        Fetch(user, 1, got);
        EXPECT_EQ(got.Subject, "Loop test");
        EXPECT_EQ(got.From, "ann@" + smtpd->Domain());
        EXPECT_EQ(got.FromName, "\"Ann Example\"");
        // The writer's line break after the text, then our own empty line.
        ASSERT_GE(got.Text.size(), 4u);
        // The first four lines must match the sent text exactly, including the line that starts
        // with a dot.
        EXPECT_EQ(std::vector<std::string>(got.Text.begin(), got.Text.begin() + 4), msg.Text);
        ASSERT_EQ(got.AttachedFiles.Count(), 2u);
        EXPECT_EQ(got.AttachedFiles[0].FileName, "data.bin");
        EXPECT_TRUE(got.AttachedFiles[0].Body == binary);
        EXPECT_EQ(got.AttachedFiles[1].FileName, "notes.txt");
        EXPECT_EQ(got.AttachedFiles[1].Body, notes);
        for (const std::string& h : got.Headers) {
            std::string lower;
            // Only the first four characters are lower-cased, so any "Bcc:" spelling is caught.
            for (char c : h.substr(0, 4))
                lower += char(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_NE(lower, "bcc:") << h;
        }
        EXPECT_EQ(store->Messages(user).size(), 1u);
    }
}

// Send still returns true and OnAfterSend fires, but the refused outside address raises one "550 "
// error. The refusal also drops the connection and sets Failed.
TEST_F(SmtpLoop, RefusedRecipientIsReportedAndSendEnds)
{
    TOrnMsg msg;
    msg.From = "ann@" + smtpd->Domain();
    msg.SendTo = smtpd->Address("solo") + ", someone@elsewhere.example";
    msg.Subject = "refused";
    msg.Text = {"x"};
    bool after = false;
    smtp.OnAfterSend = [&](MailConnection&) { after = true; };
    smtp.Connect();
    ASSERT_FALSE(smtp.Failed) << smtpd->Log();
    EXPECT_TRUE(smtp.Send(msg));
    EXPECT_TRUE(after);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("550 ", 0), 0u) << errors[0];
    EXPECT_FALSE(smtp.Connected);
    EXPECT_TRUE(smtp.Failed);
    smtp.Quit();  // nothing left to close
}

TEST_F(SmtpLoop, RefusedCcDeliversToNoOne)
{
    // To accepted, Cc refused: before, To got its copy and a second send
    // after the error gave it a duplicate.
    TOrnMsg msg;
    msg.From = "ann@" + smtpd->Domain();
    msg.SendTo = smtpd->Address("part1");
    msg.CC = "nobody@elsewhere.example";
    msg.Subject = "partly refused";
    msg.Text = {"x"};
    smtp.Connect();
    ASSERT_FALSE(smtp.Failed) << smtpd->Log();
    EXPECT_TRUE(smtp.Send(msg));
    ASSERT_EQ(errors.size(), 1u);
    // The message names the refused address after the 550 code.
    EXPECT_EQ(errors[0].rfind("550 Recipient <nobody@elsewhere.example> refused: ", 0), 0u) << errors[0];
    EXPECT_TRUE(smtp.Failed);
    // Delivery follows acceptance a moment later: give it that moment.
    EXPECT_FALSE(smtpd->WaitForMessages("part1", 1, 3000));
    EXPECT_TRUE(store->Messages("part1").empty());
}

// FreeLoopbackPort gives a port with nothing listening, so the open fails. As with the POP client,
// that only sets Failed and raises no event.
TEST_F(SmtpLoop, NothingListeningLeavesFailedWithoutEvent)
{
    smtp.Port = std::to_string(mirla::test::FreeLoopbackPort());
    smtp.Connect();
    EXPECT_TRUE(smtp.Failed);
    EXPECT_TRUE(errors.empty());
}

}  // namespace
