// mirla-cli send end to end: settings folder in, message through the real
// OpenSMTPD, fetched back over POP3 from Dovecot.
#include "config/ConfigFiles.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "mail/OrnMsg.h"
#include "mail/OrnPOP3.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>

using mirla::test::DovecotServer;
using mirla::test::SmtpdServer;

namespace {

// Set once per run by ServersEnvironment. They stay null when SmtpdServer::Unavailable() gives a
// reason, and CliSend::SetUp then skips before using them.
DovecotServer* store = nullptr;
SmtpdServer* smtpd = nullptr;

// Starts the servers once for the whole run. Dovecot gets three users whose passwords are "pw-"
// plus the user name, and OpenSMTPD is built on top of that store.
class ServersEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A non-empty reason means no servers are started. Deleting the null pointers in TearDown
        // then does nothing.
        if (!SmtpdServer::Unavailable().empty())
            return;
        store = new DovecotServer(std::vector<mirla::test::MailUser>{{"rcpt", "pw-rcpt"}, {"copy", "pw-copy"}, {"cc", "pw-cc"}});
        // smtpd is built on *store, so it is created after the store and deleted before it.
        smtpd = new SmtpdServer(*store);
    }
    void TearDown() override
    {
        delete smtpd;
        delete store;
    }
};
// Registering during static initialisation makes gtest run SetUp before any test.
const auto* const env = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

// status is the exit code, or -1 when the process did not exit normally. err holds stdout and
// stderr together.
struct CliRun {
    int status;
    std::string err;
};

// The arguments are pasted into a shell command unquoted, so callers quote values with spaces or
// angle brackets themselves. The trailing 2>&1 puts error messages into err.
CliRun Cli(const std::string& args)
{
    std::string cmd = std::string(MIRLA_CLI) + " " + args + " 2>&1";
    CliRun r{-1, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[512];
    std::size_t n;
    // Reads to end of file so the whole output is captured before pclose waits for the child.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.err.append(buf, n);
    int st = ::pclose(p);
    // A death by signal gives -1, which cannot be mistaken for the exit codes 0 and 1 that the
    // tests check.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Each test gets a fresh settings folder. It points SMTP at the local smtpd and lists "other"
// first and "main" second, and the sending test expects mail from main.
class CliSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = SmtpdServer::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        Settings s;
        s.smtphost = "127.0.0.1";
        s.smtpport = smtpd->Port();
        ASSERT_TRUE(SaveConfig(dir.Path(), s));
        TAccountList accounts;
        auto other = std::make_unique<TPOPAcc>();
        other->acc_name = "other";
        other->user_name = "other";
        other->auth_addr = "other@" + smtpd->Domain();
        accounts.Append("other", std::move(other));
        auto main = std::make_unique<TPOPAcc>();
        main->acc_name = "main";
        main->user_name = "main";
        main->auth_name = "Main Sender";
        main->auth_addr = "main@" + smtpd->Domain();
        accounts.Append("main", std::move(main));
        ASSERT_TRUE(SaveAccounts(dir.Path(), accounts, 1));
        mirla::test::WriteFile(dir.Path() + "/body.txt", "Hello from the command line.\nSecond line.\n");
        std::string blob;
        // Byte i is i*7 mod 256; for example, i=37 gives 259 mod 256, which is 3. Because 7 and
        // 256 share no factor, every byte value appears, including zero and high bytes, so the
        // attachment's encoding must be binary-safe.
        for (int i = 0; i < 200000; ++i)
            blob += char(i * 7 % 256);
        // Kept so the decoded attachment can be compared byte for byte.
        attachment = blob;
        mirla::test::WriteFile(dir.Path() + "/blob.bin", blob);
    }

    mirla::test::TempDir dir;
    std::string attachment;
};

TEST_F(CliSend, SendsFromTheDefaultAccountWithAttachment)
{
    // One message goes to a To with a display name, a Cc and a Bcc. body.txt serves as both the
    // second attachment and the body, and the attachments must come back in the order given.
    CliRun r = Cli("send --config-dir " + dir.Path() + " --to 'R <" + smtpd->Address("rcpt") + ">' --cc "
                   + smtpd->Address("cc") + " --bcc " + smtpd->Address("copy")
                   + " --subject 'From the CLI' --attach " + dir.Path() + "/blob.bin --attach " + dir.Path()
                   + "/body.txt --body-file " + dir.Path() + "/body.txt");
    ASSERT_EQ(r.status, 0) << r.err << smtpd->Log();
    for (const char* user : {"rcpt", "cc", "copy"}) {
        SCOPED_TRACE(user);
        // Delivery through smtpd is asynchronous, so the test waits for the mailbox before
        // fetching over POP3.
        ASSERT_TRUE(smtpd->WaitForMessages(user, 1));
        TOrnPOP pop;
        pop.Host = "127.0.0.1";
        pop.Port = std::to_string(store->Port());
        pop.UserId = user;
        pop.UserPasswd = std::string("pw-") + user;
        pop.Connect();
        ASSERT_TRUE(pop.Login());
        pop.Stat();
        TOrnMsg msg;
        ASSERT_TRUE(pop.Retrieve(1, msg));
        pop.Quit();
        EXPECT_EQ(msg.Subject, "From the CLI");
        EXPECT_EQ(msg.From, "main@" + smtpd->Domain());
        ASSERT_GE(msg.Text.size(), 2u);
        EXPECT_EQ(msg.Text[0], "Hello from the command line.");
        EXPECT_EQ(msg.Text[1], "Second line.");
        ASSERT_EQ(msg.AttachedFiles.Count(), 2u);
        EXPECT_EQ(msg.AttachedFiles[0].FileName, "blob.bin");
        EXPECT_TRUE(msg.AttachedFiles[0].Body == attachment);
        EXPECT_EQ(msg.AttachedFiles[1].FileName, "body.txt");
        EXPECT_EQ(msg.AttachedFiles[1].Body, "Hello from the command line.\nSecond line.\n");
        // Every copy, including the one the Bcc recipient gets, must carry no Bcc header.
        for (const std::string& h : msg.Headers)
            EXPECT_NE(h.substr(0, 4), "Bcc:") << h;
    }
}

// Text outside ASCII is sent as the UTF-8 it is, and says so.
TEST_F(CliSend, NonAsciiTextIsDeclaredUtf8)
{
    // Another test also delivers to rcpt. Clearing it first makes front() below this message.
    store->Clear("rcpt");
    mirla::test::WriteFile(dir.Path() + "/zh.txt", "\xE4\xBD\xA0\xE5\xA5\xBD\n");
    CliRun r = Cli("send --config-dir " + dir.Path() + " --to " + smtpd->Address("rcpt")
                   + " --subject '\xE5\x95\x8F\xE5\x80\x99' --body-file " + dir.Path() + "/zh.txt");
    ASSERT_EQ(r.status, 0) << r.err << smtpd->Log();
    ASSERT_TRUE(smtpd->WaitForMessages("rcpt", 1));
    const std::string copy = store->Messages("rcpt").front();
    // The non-ASCII subject is expected as a base64 encoded word declaring UTF-8.
    EXPECT_NE(copy.find("Subject: =?UTF-8?B?5ZWP5YCZ?="), std::string::npos) << copy;
    EXPECT_NE(copy.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos) << copy;
    EXPECT_NE(copy.find("5L2g5aW9DQo="), std::string::npos) << copy;   // the text's own bytes
}

// Three failures must each end with exit code 1: a refused recipient, an unknown account and an
// unreachable server.
TEST_F(CliSend, ErrorsExitWithOne)
{
    // The server refuses a recipient outside its domain: the SMTP text is shown.
    CliRun r = Cli("send --config-dir " + dir.Path() + " --account other --to nobody@elsewhere.example --body-file "
                + dir.Path() + "/body.txt");
    EXPECT_EQ(r.status, 1);
    // Both the raw SMTP reply and the translated message line must appear in the output.
    EXPECT_NE(r.err.find("SMTP error 550"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nmirla-cli send: 伺服器拒絕了收件者 (550 "), std::string::npos) << r.err;

    // /dev/null gives an empty body, so the only thing that can fail is the account lookup.
    r = Cli("send --config-dir " + dir.Path() + " --account nobody --to a@b.c --body-file /dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no account named"), std::string::npos) << r.err;

    Settings s;
    s.smtphost = "127.0.0.1";
    // A port with nothing listening. Rewriting the config here affects only this test, because
    // SetUp builds a new folder each time.
    s.smtpport = mirla::test::FreeLoopbackPort();
    ASSERT_TRUE(SaveConfig(dir.Path(), s));
    r = Cli("send --config-dir " + dir.Path() + " --to " + smtpd->Address("rcpt") + " --body-file /dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot connect"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": 伺服器拒絕連線 ("), std::string::npos) << r.err;
}

}  // namespace
