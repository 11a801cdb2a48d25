// The composer's send against real servers: OpenSMTPD delivering into
// Dovecot's maildirs, every copy read back with Python's email package (as
// a receiving program would read it); a server that takes the data slowly
// for the stop button and the window closed mid-send; files gone before the
// send. The send runs on the composer's own thread, as in the program: its
// results reach the test's thread through a poster the test drains.
#include "FakeCheckHost.h"
#include "FakeQoMailHost.h"
#include "PostedResults.h"
#include "TestData.h"
#include "TestServers.h"
#include "WaitUntil.h"
#include "config/AddressBook.h"
#include "config/ConfigFiles.h"
#include "config/TPOPAcc.h"
#include "mail/Sha256.h"
#include "composer/core/QoMailTexts.h"
#include "watcher/core/WatcherSession.h"
#include "SessionSettings.h"

#include <gtest/gtest.h>

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

using mirla::test::DovecotServer;
using mirla::test::SmtpdServer;
using mirla::test::TempDir;
using mirla::test::WaitUntil;
using mirla::test::WriteFile;
using Lines = std::vector<std::string>;

namespace {

// Runs the results posted so far (and those they post), without waiting.
void Drain(mirla::test::PostedResults& posted)
{
    posted.RunUntil([] { return false; }, std::chrono::milliseconds(0));
}

// One line per fact of each message, as Python's email package reads it:
// decoded subject and sender, To/Cc, whether a Bcc header travelled, the
// text (CR LF shown as "|"), each attachment's decoded name and SHA-256.
const char* const kReadBack = R"py(
import email, hashlib, sys
from email import policy
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        m = email.message_from_binary_file(f, policy=policy.default)
    print('subject:', m['subject'])
    print('from:', m['from'])
    print('to:', m['to'])
    print('cc:', m['cc'])
    print('bcc:', m['bcc'] is not None)
    for part in m.walk():
        if part.get_content_maintype() == 'multipart':
            continue
        name = part.get_filename()
        if name:
            print('file:', name, hashlib.sha256(part.get_payload(decode=True)).hexdigest())
        else:
            print('text:', part.get_content_charset(), part.get_content().replace('\r\n', '|'))
)py";

std::string ReadBack(const std::vector<std::string>& messages, const TempDir& dir)
{
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kReadBack};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        argv.push_back(dir.Path() + "/copy" + std::to_string(i) + ".eml");
        WriteFile(argv.back(), messages[i]);
    }
    std::string out, err;
    EXPECT_EQ(mirla::test::RunProgram(argv, &out, &err), 0) << err;
    return out;
}

// The threading headers of each message, as Python's email package reads
// them.
std::string ReadThread(const std::vector<std::string>& messages, const TempDir& dir)
{
    const char* const script = R"py(
import email, sys
from email import policy
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        m = email.message_from_binary_file(f, policy=policy.default)
    print('in-reply-to:', m['in-reply-to'])
    print('references:', m['references'])
)py";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        argv.push_back(dir.Path() + "/thread" + std::to_string(i) + ".eml");
        WriteFile(argv.back(), messages[i]);
    }
    std::string out, err;
    EXPECT_EQ(mirla::test::RunProgram(argv, &out, &err), 0) << err;
    return out;
}

class QoMailSend : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        why_ = SmtpdServer::Unavailable();
        if (!why_.empty())
            return;
        store_ = new DovecotServer(
            {{"ann", "ann-pw"}, {"bob", "bob-pw"}, {"carol", "carol-pw"}, {"dave", "dave-pw"}, {"erin", "erin-pw"}});
        smtpd_ = new SmtpdServer(*store_);
    }
    static void TearDownTestSuite()
    {
        delete smtpd_;
        delete store_;
        smtpd_ = nullptr;
        store_ = nullptr;
    }

    QoMailSend() : session(dir.Path(), host, nullptr, posted.Poster()) {}

    void SetUp() override
    {
        if (!why_.empty())
            GTEST_SKIP() << why_;
        for (const char* u : {"ann", "bob", "carol", "dave", "erin"})
            store_->Clear(u);
        auto a = std::make_unique<TPOPAcc>();
        a->acc_name = "home";
        a->auth_addr = "ann@mirla.test";
        a->auth_name = "安妮";
        session.Lists().AccountList.Append("home", std::move(a));
        UseServer(smtpd_->Port());
    }
    void UseServer(int port)
    {
        mirla::test::ChangeConfig(session, [&](Settings& cfg) {
            cfg.smtphost = "127.0.0.1";
            cfg.smtpport = port;
            cfg.timeout = 10000;
        });
    }
    QoMailCore& Open(ComposeMode mode = ComposeMode::New())
    {
        core = std::make_unique<QoMailCore>(session, std::move(mode), ui);
        core->FormShow();
        return *core;
    }
    // Send, and the results of the send's thread run here until it ended.
    void Send(QoMailCore& c)
    {
        c.BtSendClick();
        EXPECT_TRUE(WaitUntil([&] { return Drain(posted), !c.Sending(); }, 60000, 5)) << host.lastStatus;
    }
    std::string Attach(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.Path() + "/" + name;
        WriteFile(path, bytes);
        core->AddAttachment(path);
        return path;
    }

    static inline std::string why_;
    static inline DovecotServer* store_ = nullptr;
    static inline SmtpdServer* smtpd_ = nullptr;
    TempDir dir;
    FakeCheckHost host;
    mirla::test::PostedResults posted;
    WatcherSession session;
    TOrnMsg mesg;
    FakeQoMailHost ui;
    std::unique_ptr<QoMailCore> core;
};

}  // namespace

// A new message in Chinese to two people, with Cc, Bcc and two attachments
// (one of 3 MB, one with a Chinese name): every copy reads back as typed.
TEST_F(QoMailSend, NewMessageInChineseReachesEveryRecipientAsTyped)
{
    session.State().SessionClosed = true;   // written from a note window
    QoMailCore& c = Open();
    c.Form().MailTo = "bob@mirla.test, Carol@Mirla.test";
    c.Form().MailCC = "dave@mirla.test";
    c.Form().MailBCC = "erin@mirla.test";
    c.Form().MailSubj = "會議記錄 (週一)";
    c.MailToChange();
    ui.body = {"各位好，", "", ".附件是會議記錄。", "安妮"};
    const std::string big = mirla::test::BinaryBytes(3u << 20, 7);
    Attach("minutes.bin", big);
    Attach("報告.txt", "第一行\r\n");
    ASSERT_TRUE(ui.shown.BtSend);

    ASSERT_TRUE(c.AsksBeforeClose());
    Send(c);
    EXPECT_EQ(ui.closes, 1) << host.lastStatus;
    EXPECT_FALSE(c.AsksBeforeClose());   // sent: nothing is lost
    EXPECT_TRUE(std::find(ui.captions.begin(), ui.captions.end(), "狀態 : 檢查       ") != ui.captions.end());
    EXPECT_TRUE(std::find(ui.captions.begin(), ui.captions.end(), "狀態 : 傳送      100 %") != ui.captions.end());
    EXPECT_NE(std::find(host.statusPainted.begin(), host.statusPainted.end(), "傳送郵件中...     "),
              host.statusPainted.end());
    EXPECT_NE(std::find(host.statusPainted.begin(), host.statusPainted.end(), "傳送 :    50 %"),
              host.statusPainted.end());
    EXPECT_TRUE(session.State().SessionClosed);   // the send leaves the viewer's mark

    const std::string expected = "subject: 會議記錄 (週一)\n"
                                 "from: 安妮 <ann@mirla.test>\n"
                                 "to: bob@mirla.test, Carol@Mirla.test\n"
                                 "cc: dave@mirla.test\n"
                                 "bcc: False\n"
                                 "text: utf-8 各位好，||.附件是會議記錄。|安妮|\n"
                                 "file: minutes.bin " + Sha256Hex(big) + "\n"
                                 "file: 報告.txt " + Sha256Hex("第一行\r\n") + "\n";
    for (const char* user : {"bob", "carol", "dave", "erin"}) {
        ASSERT_TRUE(smtpd_->WaitForMessages(user, 1, 20000)) << user;
        const Lines copies = store_->Messages(user);
        ASSERT_EQ(copies.size(), 1u) << user;
        EXPECT_EQ(ReadBack(copies, dir), expected) << user;
    }
    EXPECT_TRUE(store_->Messages("ann").empty());

    // The To text joined the address book once; the same text in another
    // letter case leaves it as it is.
    EXPECT_EQ(ReadAddressBook(dir.Path()), (Lines{"bob@mirla.test, Carol@Mirla.test"}));
    QoMailCore& again = Open();
    again.Form().MailTo = "BOB@mirla.test, carol@mirla.test";
    again.MailToChange();
    Send(again);
    EXPECT_EQ(ui.closes, 2);
    EXPECT_TRUE(smtpd_->WaitForMessages("carol", 2, 20000));   // before the next test clears the boxes
    EXPECT_TRUE(smtpd_->WaitForMessages("bob", 2, 20000));
    EXPECT_EQ(ReadAddressBook(dir.Path()), (Lines{"bob@mirla.test, Carol@Mirla.test"}));
}

TEST_F(QoMailSend, ReplyQuotesTheMessageAndAnswersItsSender)
{
    mesg.SetRawMail(Lines{"From: Bob <bob@mirla.test>", "Subject: =?big5?B?pKSk5Q==?=", "MIME-Version: 1.0",
                          "Message-ID: <p1@mirla.test>", "In-Reply-To: <o1@mirla.test>",
                          "References: <r0@mirla.test>", " <o1@mirla.test>",
                          "Content-Type: text/plain; charset=big5", "", "\xA4\xA4\xA4\xE5 text", "second line"});
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.sendorg = true; });
    QoMailCore& c = Open(ComposeMode::Reply(mesg, 0));
    EXPECT_EQ(c.Form().MailTo, "bob@mirla.test");
    ui.body.insert(ui.body.begin(), "Thanks!");
    Send(c);
    EXPECT_EQ(ui.closes, 1) << host.lastStatus;
    ASSERT_TRUE(smtpd_->WaitForMessages("bob", 1, 20000));
    EXPECT_EQ(ReadBack(store_->Messages("bob"), dir),
              "subject: 回覆中文\nfrom: 安妮 <ann@mirla.test>\nto: bob@mirla.test\ncc: None\nbcc: False\n"
              "text: utf-8 Thanks!||--- Message ---|> 中文 text|> second line|\n");
    // Threaded under the message answered, as the recipient's program reads it.
    EXPECT_EQ(ReadThread(store_->Messages("bob"), dir),
              "in-reply-to: <p1@mirla.test>\nreferences: <r0@mirla.test> <o1@mirla.test> <p1@mirla.test>\n");

    // A new message written while the same message is on screen answers
    // nothing.
    QoMailCore& fresh = Open();
    fresh.Form().MailTo = "bob@mirla.test";
    fresh.MailToChange();
    Send(fresh);
    EXPECT_EQ(ui.closes, 2) << host.lastStatus;
    ASSERT_TRUE(smtpd_->WaitForMessages("bob", 2, 20000));
    const std::string reply = "in-reply-to: <p1@mirla.test>\nreferences: <r0@mirla.test> <o1@mirla.test> <p1@mirla.test>\n";
    const std::string none = "in-reply-to: None\nreferences: None\n";
    const std::string read = ReadThread(store_->Messages("bob"), dir);   // in the store's order
    EXPECT_TRUE(read == reply + none || read == none + reply) << read;
}

// Nothing reaches the server when an attachment is gone by the time Send
// is pressed, or when a recipient is refused; the window stays with its
// content and says so.
TEST_F(QoMailSend, FailuresLeaveTheWindowOpenAndNothingSent)
{
    QoMailCore& c = Open();
    c.Form().MailTo = "bob@mirla.test";
    c.MailToChange();
    const std::string gone = Attach("gone.txt", "x");
    std::filesystem::remove(gone);
    Send(c);
    EXPECT_EQ(ui.closes, 0);
    EXPECT_EQ(ui.shown.Caption, "狀態 : 錯誤   ");
    EXPECT_EQ(host.lastStatus, "-Err : cannot read attachment " + gone);
    EXPECT_TRUE(ui.shown.BtSend);
    EXPECT_FALSE(ui.shown.BtStop);

    c.DelAttachClick();
    c.Form().MailTo = "nobody@elsewhere.test";
    c.MailToChange();
    Send(c);
    EXPECT_EQ(ui.closes, 0);
    EXPECT_EQ(ui.shown.Caption, "狀態 : 錯誤   ");
    EXPECT_NE(host.lastStatus.find("nobody@elsewhere.test"), std::string::npos) << host.lastStatus;
    EXPECT_TRUE(ReadAddressBook(dir.Path()).empty());

    // The window itself says why, beside the caption the main line's text
    // may have scrolled away from.
    EXPECT_EQ(ui.shown.Failure.rfind("傳送失敗: 伺服器拒絕了收件者 (550 ", 0), 0u) << ui.shown.Failure;

    UseServer(mirla::test::FreeLoopbackPort());   // nobody listens
    Send(c);
    EXPECT_EQ(ui.shown.Caption, "狀態 : 錯誤   ");
    EXPECT_EQ(ui.shown.Failure.rfind("傳送失敗: 伺服器拒絕連線 (", 0), 0u) << ui.shown.Failure;
    EXPECT_EQ(host.lastStatus.rfind("-Err : 伺服器拒絕連線", 0), 0u) << host.lastStatus;
    EXPECT_TRUE(ui.shown.BtSend);
    EXPECT_FALSE(smtpd_->WaitForMessages("bob", 1, 1000));

    // A send that works clears the reason.
    UseServer(smtpd_->Port());
    c.Form().MailTo = "bob@mirla.test";
    c.MailToChange();
    Send(c);
    EXPECT_EQ(ui.closes, 1);
    EXPECT_EQ(ui.shown.Failure, "");
    EXPECT_TRUE(smtpd_->WaitForMessages("bob", 1, 20000));   // before the next test clears the boxes
}

// A wrong password at a submission server: the window stays with the reason
// in words, and nothing is sent.
TEST_F(QoMailSend, WrongPasswordIsSaidInTheWindow)
{
    if (const std::string why = mirla::test::SubmissionServer::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    mirla::test::SubmissionServer submission(*store_, mirla::test::SubmissionServer::Mode::Plain, {});
    UseServer(submission.Port());
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.smtp_auth = true; });
    TPOPAcc& ann = *session.Lists().AccountList.ObjectAt(0);
    ann.user_name = "ann";
    ann.password = "not-anns";
    QoMailCore& c = Open();
    c.Form().MailTo = "bob@mirla.test";
    c.MailToChange();
    Send(c);
    EXPECT_EQ(ui.closes, 0);
    EXPECT_EQ(ui.shown.Caption, "狀態 : 錯誤   ");
    EXPECT_EQ(ui.shown.Failure.rfind("傳送失敗: 伺服器拒絕了帳號或密碼 (535 ", 0), 0u) << ui.shown.Failure;
    EXPECT_TRUE(ui.shown.BtSend);
    EXPECT_FALSE(mirla::test::WaitForMaildir(*store_, "bob", 1, 500));
}

namespace {

// An SMTP server that takes any recipient and message data slowly (16 kB
// every `pauseMs`), and records the recipients and whether the data ever
// ended.
class SlowServer {
public:
    explicit SlowServer(int pauseMs = 20) : pauseMs_(pauseMs)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        int small = 16 * 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::listen(fd_, 1);
        thread_ = std::thread([this] { Serve(); });
    }
    ~SlowServer()
    {
        quit_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int Port() const { return port_; }
    std::atomic<bool> ended{false};
    std::atomic<bool> closed{false};   // the client ended the connection
    std::atomic<bool> hurry{false};    // take the data without pauses from now on
    std::atomic<std::size_t> received{0};
    std::atomic<int> recipients{0};

private:
    void Serve()
    {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        auto say = [c](const char* text) { ::send(c, text, std::strlen(text), MSG_NOSIGNAL); };
        say("220 slow ESMTP\r\n");
        std::string in;
        bool data = false;
        char buf[16 * 1024];
        while (!quit_) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            in.append(buf, std::size_t(n));
            if (data) {
                received += std::size_t(n);
                if (const std::size_t end = in.find("\r\n.\r\n"); end != std::string::npos) {
                    ended = true;
                    say("250 queued\r\n");
                    data = false;
                    in.erase(0, end + 5);
                    continue;
                }
                if (in.size() > 8)
                    in.erase(0, in.size() - 8);
                if (!hurry)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
                continue;
            }
            for (std::size_t eol; (eol = in.find("\r\n")) != std::string::npos;) {
                const std::string line = in.substr(0, eol);
                in.erase(0, eol + 2);
                if (line.rfind("DATA", 0) == 0) {
                    say("354 go ahead\r\n");
                    data = true;
                    break;
                }
                if (line.rfind("RCPT", 0) == 0)
                    ++recipients;
                say(line.rfind("QUIT", 0) == 0 ? "221 bye\r\n" : "250 ok\r\n");
            }
        }
        ::close(c);
    }

    std::atomic<bool> quit_{false};
    int pauseMs_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

// Stop in the middle of a slow send: the window is free while the data
// goes out, the data never ends, the window stays usable, and the status
// says cancelled, not sent.
TEST_F(QoMailSend, StopDuringASlowSendSendsNothingAndKeepsTheWindow)
{
    SlowServer server;
    UseServer(server.Port());
    QoMailCore& c = Open();
    c.Form().MailTo = "bob@mirla.test";
    c.MailToChange();
    Attach("big.bin", mirla::test::BinaryBytes(8u << 20, 3));
    c.BtSendClick();
    EXPECT_TRUE(c.Sending());
    EXPECT_TRUE(ui.shown.BtStop);
    // The user presses Stop once the transfer is under way, with progress
    // shown.
    ASSERT_TRUE(WaitUntil([&] { return Drain(posted), server.received > 200 * 1024; }, 20000, 5));
    ASSERT_TRUE(WaitUntil([&] { return Drain(posted), ui.shown.Caption.find(" %") != std::string::npos; }, 20000, 5))
        << ui.shown.Caption;
    c.BtStopClick();
    // From now on the server takes what comes as fast as it comes: a send
    // that went on would end its data.
    server.hurry = true;
    ASSERT_TRUE(WaitUntil([&] { return Drain(posted), server.closed.load(); }, 20000, 5));
    Drain(posted);
    EXPECT_FALSE(server.ended);
    EXPECT_EQ(ui.closes, 0);
    EXPECT_EQ(ui.shown.Caption, "狀態 : 已取消    ");
    EXPECT_EQ(host.lastStatus, "已取消  ");
    EXPECT_TRUE(ui.shown.BtSend);
    EXPECT_FALSE(ui.shown.BtStop);
    EXPECT_FALSE(c.Sending());
    EXPECT_TRUE(ReadAddressBook(dir.Path()).empty());

    // Sent again, it goes out in full.
    SlowServer fast(0);
    UseServer(fast.Port());
    Send(c);
    EXPECT_EQ(ui.closes, 1) << host.lastStatus;
    EXPECT_TRUE(fast.ended);
}

// Closing the window while the send waits or moves data: the composer goes
// at once, the connection is dropped without the data's end, and nothing
// the send's thread still reports reaches what is gone.
TEST_F(QoMailSend, ClosingTheWindowCallsOffTheSend)
{
    using Clock = std::chrono::steady_clock;
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.timeout = 30000; });
    session.State().Line.StatusText = "Welcome";
    {
        SCOPED_TRACE("server that never greets");
        int port = 0;
        const int silent = mirla::test::ListenOnLoopback(&port);
        UseServer(port);
        mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.timeout = 30000; });
        QoMailCore& c = Open();
        c.Form().MailTo = "bob@mirla.test";
        c.MailToChange();
        c.BtSendClick();
        ASSERT_TRUE(c.Sending());
        const auto start = Clock::now();
        c.FormClose();
        core.reset();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));   // not one wait of 30 s
        Drain(posted);
        EXPECT_EQ(host.lastStatus, "Welcome");
        ::close(silent);
    }
    {
        SCOPED_TRACE("data on its way");
        SlowServer server;
        UseServer(server.Port());
        mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.timeout = 30000; });
        QoMailCore& c = Open();
        c.Form().MailTo = "bob@mirla.test";
        c.MailToChange();
        Attach("big.bin", mirla::test::BinaryBytes(8u << 20, 5));
        c.BtSendClick();
        ASSERT_TRUE(WaitUntil([&] { return Drain(posted), server.received > 100 * 1024; }, 20000, 5));
        c.FormClose();
        core.reset();
        server.hurry = true;
        ASSERT_TRUE(WaitUntil([&] { return server.closed.load(); }, 20000, 5));
        Drain(posted);
        EXPECT_FALSE(server.ended);
        EXPECT_EQ(ui.closes, 0);
        EXPECT_EQ(host.lastStatus, "Welcome");
        EXPECT_TRUE(ReadAddressBook(dir.Path()).empty());
    }
}

// A To list of 1,000 addresses goes out as 1,000 recipients of one message.
TEST_F(QoMailSend, AThousandRecipientsAreOneTransaction)
{
    SlowServer server(0);
    UseServer(server.Port());
    QoMailCore& c = Open();
    std::string to;
    for (int i = 0; i < 1000; ++i)
        to += (i ? ", " : "") + std::string("user") + std::to_string(i) + "@mirla.test";
    c.Form().MailTo = to;
    c.MailToChange();
    Send(c);
    EXPECT_EQ(ui.closes, 1) << host.lastStatus;
    EXPECT_EQ(server.recipients, 1000);
    EXPECT_TRUE(server.ended);
}

// The same list through OpenSMTPD: the message arrives and reads back with
// all 1,000 addresses in its To header.
TEST_F(QoMailSend, AThousandAddressesReachARealServer)
{
    QoMailCore& c = Open();
    std::string to;
    for (int i = 0; i < 1000; ++i)
        to += (i ? ", " : "") + std::string(i % 2 ? "bob" : "carol") + "@mirla.test";
    c.Form().MailTo = to;
    c.Form().MailSubj = "many";
    c.MailToChange();
    Send(c);
    EXPECT_EQ(ui.closes, 1) << host.lastStatus;
    ASSERT_TRUE(smtpd_->WaitForMessages("bob", 1, 20000)) << smtpd_->Log();
    ASSERT_TRUE(smtpd_->WaitForMessages("carol", 1, 20000));
    const std::string back = ReadBack(store_->Messages("bob"), dir);
    EXPECT_NE(back.find("to: " + to + "\n"), std::string::npos) << back.substr(0, 300);
}
