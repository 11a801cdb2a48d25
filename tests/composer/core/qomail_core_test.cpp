// The composer's rules without a window or a server: the sender list, new
// messages and replies, completion over the address book, the attachment
// list, and a start without any account.
#include "FakeCheckHost.h"
#include "FakeQoMailHost.h"
#include "FakeSocket.h"
#include "TestServers.h"
#include "config/ConfigFiles.h"
#include "config/TPOPAcc.h"
#include "composer/core/QoMailTexts.h"
#include "watcher/core/WatcherSession.h"
#include "SessionSettings.h"

#include <gtest/gtest.h>

#include <mutex>

#include <cerrno>
#include <fstream>
#include <functional>

using mirla::test::TempDir;
using mirla::test::WriteFile;
using Lines = std::vector<std::string>;

namespace {

class QoMailCoreTest : public ::testing::Test {
protected:
    QoMailCoreTest() : session(dir.Path(), host)
    {
        AddAccount("home", "ann@example.org", "");
        WriteFile(dir.Path() + "/sig.txt", "-- \r\nAnn, at work\r\n");
        AddAccount("work", "ann@work.example", dir.Path() + "/sig.txt");
    }
    void AddAccount(const std::string& name, const std::string& address, const std::string& signature)
    {
        auto a = std::make_unique<TPOPAcc>();
        a->acc_name = name;
        a->auth_addr = address;
        a->auth_name = "Ann";
        a->auth_sign = signature;
        a->isign = !signature.empty();
        session.Lists().AccountList.Append(name, std::move(a));
    }
    // The composer as the menu's new message opens it, or in `mode`.
    QoMailCore& Open(ComposeMode mode = ComposeMode::New())
    {
        core = std::make_unique<QoMailCore>(session, std::move(mode), ui);
        core->FormShow();
        return *core;
    }
    void Type(int field, const std::string& text)
    {
        std::string& f = field == 0 ? core->Form().MailTo : field == 1 ? core->Form().MailCC : core->Form().MailBCC;
        f = text;
        if (field == 0)
            core->MailToChange();
    }

    TempDir dir;
    FakeCheckHost host;
    WatcherSession session;
    TOrnMsg mesg;
    FakeQoMailHost ui;
    std::unique_ptr<QoMailCore> core;
};

}  // namespace

TEST_F(QoMailCoreTest, NewMessageListsTheSendersAndTakesTheHandedOverFile)
{
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.DefaultAccount = 1; });
    QoMailCore& c = Open(ComposeMode::Attach({"/tmp/report.pdf"}));
    EXPECT_EQ(ui.shown.FromD, (Lines{"ann@example.org   (home)", "ann@work.example   (work)"}));
    EXPECT_EQ(ui.shown.FromIndex, 1);
    EXPECT_EQ(c.SenderIndex(), 1);
    EXPECT_EQ(ui.shown.Caption, "狀態 : 新郵件       ");
    EXPECT_EQ(ui.shown.AttLst, (Lines{"/tmp/report.pdf"}));
    EXPECT_EQ(ui.shown.AttIndex, 0);
    EXPECT_TRUE(ui.shown.DelAttach);
    EXPECT_EQ(ui.shown.MailTo, "");
    EXPECT_FALSE(ui.shown.BtSend);   // nothing to send to yet
    EXPECT_FALSE(ui.shown.BtStop);
    EXPECT_EQ(ui.body, (Lines{"-- ", "Ann, at work"}));   // the work account's signature
    EXPECT_EQ(ui.startEditing, 1);
    EXPECT_EQ(host.statusPainted.back(), "新郵件     ");

    Type(0, "bob@example.org");
    EXPECT_TRUE(ui.shown.BtSend);
    Type(0, "");
    EXPECT_FALSE(ui.shown.BtSend);
    c.BtSendClick();   // empty To: nothing happens
    EXPECT_EQ(ui.shown.Caption, "狀態 : 新郵件       ");
}

TEST_F(QoMailCoreTest, ReplyQuotesAsSendorgSays)
{
    struct Case {
        bool sendorg;
        std::string subject, from;
        Lines text;
        std::string mailSubj;
        Lines body;
    } cases[] = {
        {true, "Lunch", "bob@example.org", {"See you", "at noon"}, "回覆Lunch",
         {"", "--- Message ---", "> See you", "> at noon"}},
        // An empty subject stays empty, the text is still quoted.
        {true, "", "bob@example.org", {"x"}, "", {"", "--- Message ---", "> x"}},
        // The quote ends before the first line holding "<!DOCTYPE".
        {true, "Ad", "bob@example.org", {"top", "<!DOCTYPE html>", "<p>"}, "回覆Ad",
         {"", "--- Message ---", "> top"}},
        {true, "Hi", "", {"a"}, "回覆Hi", {"", "> a"}},
        {false, "Lunch", "bob@example.org", {"See you"}, "", {}},
    };
    for (const Case& k : cases) {
        mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.sendorg = k.sendorg; });
        mesg.Subject = k.subject;
        mesg.From = k.from;
        mesg.Text = k.text;
        ui.body.clear();
        Open(ComposeMode::Reply(mesg, 0));   // from the account read
        EXPECT_EQ(ui.shown.MailTo, k.from) << k.subject;
        EXPECT_EQ(ui.shown.MailSubj, k.mailSubj) << k.subject;
        EXPECT_EQ(ui.body, k.body) << k.subject;
        EXPECT_EQ(ui.shown.BtSend, !k.from.empty());
    }
    // The message the reply answers is only read.
    EXPECT_EQ(mesg.From, "bob@example.org");
    EXPECT_EQ(mesg.Text, (Lines{"See you"}));
}

// Closing asks only when it would throw away what the user typed or
// attached; what the window opened with (a reply's address and quote, a
// signature, a handed-over file) is not the user's typing.
TEST_F(QoMailCoreTest, ClosingAsksOnlyWhenSomethingTypedWouldBeLost)
{
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.sendorg = true; });
    mesg.Subject = "Lunch";
    mesg.From = "bob@example.org";
    mesg.Text = {"See you"};
    const int sender = 1;   // the account with a signature
    const std::string file = dir.Path() + "/sig.txt";
    struct Case {
        const char* name;
        bool reply;
        bool handedOver;   // opened with a file handed over
        std::function<void(QoMailCore&)> edit;
        bool asks;
    } cases[] = {
        {"new, untouched", false, false, [](QoMailCore&) {}, false},
        {"reply, untouched", true, false, [](QoMailCore&) {}, false},
        {"handed-over file, untouched", false, true, [](QoMailCore&) {}, false},
        {"a recipient", false, false, [&](QoMailCore&) { Type(0, "carol@example.org"); }, true},
        {"a blind copy", false, false, [&](QoMailCore&) { Type(2, "dave@example.org"); }, true},
        {"the subject", true, false, [](QoMailCore& c) { c.Form().MailSubj = "Lunch?"; }, true},
        {"the text", true, false, [&](QoMailCore&) { ui.body.push_back("typed"); }, true},
        {"an attachment", false, false, [&](QoMailCore& c) { c.AddAttachment(file); }, true},
        {"the reply's address taken out", true, false, [&](QoMailCore&) { Type(0, ""); }, true},
        {"typed and taken back", false, false, [&](QoMailCore&) { Type(0, "c"); Type(0, ""); }, false},
        {"typed, then closed", false, false, [&](QoMailCore& c) { Type(0, "c"); c.FormClose(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui = FakeQoMailHost();
        Open(c.reply ? ComposeMode::Reply(mesg, sender)
                     : c.handedOver ? ComposeMode::Attach({file}) : ComposeMode::New(sender));
        c.edit(*core);
        EXPECT_EQ(core->AsksBeforeClose(), c.asks);
    }
}

TEST_F(QoMailCoreTest, ChangingTheSenderEmptiesTheFieldsAndAppendsItsSignature)
{
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.DefaultAccount = 0; });
    QoMailCore& c = Open();
    EXPECT_TRUE(ui.body.empty());
    ui.body = {"typed text"};
    Type(0, "bob@example.org");
    Type(1, "carol@example.org");
    c.Form().MailSubj = "Plans";
    c.FromDChange(1);
    EXPECT_EQ(c.SenderIndex(), 1);
    EXPECT_EQ(ui.shown.MailTo, "");
    EXPECT_EQ(ui.shown.MailCC, "");
    EXPECT_EQ(ui.shown.MailSubj, "");
    EXPECT_EQ(ui.body, (Lines{"typed text", "-- ", "Ann, at work"}));
}

TEST_F(QoMailCoreTest, CompletionProposesTheFirstMatchingLineInAnyCase)
{
    const char book[] = "Bob.Smith@Example.org\r\n\xFF\xFE\x01garbage\x00\x80\r\nbobby@example.org\r\nalice@example.org\r\n";
    WriteFile(dir.Path() + "/" + kAddrIni, std::string(book, sizeof book - 1));
    Open();
    struct Case {
        int field;
        std::string typed;
        int key;
        bool changes;
        std::string text;
        std::size_t kept;
    } cases[] = {
        {0, "bo", 'O', true, "Bob.Smith@Example.org", 2},
        {0, "BOBB", 'B', true, "bobby@example.org", 4},
        {1, "al", 'L', true, "alice@example.org", 2},
        {2, "A", 'A', true, "alice@example.org", 1},
        {0, "zed", 'D', false, "zed", 0},
        {0, "bo", 8, false, "bo", 0},     // Backspace
        {0, "bo", 37, false, "bo", 0},    // an arrow
        {0, "bo", 46, false, "bo", 0},    // Delete
        {1, "bo", 27, true, "", 0},       // Escape empties the field
    };
    for (const Case& k : cases) {
        Type(0, "keep@example.org");
        Type(1, "");
        Type(2, "");
        Type(k.field, k.typed);
        auto done = core->CompleteAddress(k.field, k.key);
        const std::string& now =
            k.field == 0 ? core->Form().MailTo : k.field == 1 ? core->Form().MailCC : core->Form().MailBCC;
        EXPECT_EQ(done.has_value(), k.changes) << k.typed << " " << k.key;
        EXPECT_EQ(now, k.text) << k.typed << " " << k.key;
        if (done) {
            EXPECT_EQ(done->text, k.text);
            EXPECT_EQ(done->typed, k.kept);
        }
        if (k.field != 0) {
            EXPECT_EQ(core->Form().MailTo, "keep@example.org");   // other fields untouched
        }
    }
}

// The address book is read once per composer: a file with a 100 MB line and
// binary bytes costs one read when the window opens, not one per key.
TEST_F(QoMailCoreTest, HostileAddressBookIsReadOnce)
{
    {
        std::ofstream out(dir.Path() + "/" + kAddrIni, std::ios::binary);
        out << std::string(100u << 20, 'x') << "\r\n\x01\x02\xFF\r\ncarol@example.org\r\n";
    }
    Open();
    std::remove((dir.Path() + "/" + kAddrIni).c_str());
    Type(0, "ca");
    auto done = core->CompleteAddress(0, 'A');
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text, "carol@example.org");
}

TEST_F(QoMailCoreTest, AttachmentListAddsRemovesAndRefusesWhatIsNoFile)
{
    Open();
    const std::string a = dir.Path() + "/a.txt", b = dir.Path() + "/b.txt";
    WriteFile(a, "a");
    WriteFile(b, "b");
    core->AddAttachment(a);
    core->DragFromShell1ShellDragDrop(b);
    EXPECT_EQ(ui.shown.AttLst, (Lines{a, b}));
    EXPECT_EQ(ui.shown.AttIndex, 1);
    core->DragFromShell1ShellDragDrop(dir.Path() + "/missing.txt");
    core->DragFromShell1ShellDragDrop(dir.Path());
    core->DragFromShell1ShellDragDrop("Example page");   // a link's title
    EXPECT_EQ(ui.shown.AttLst, (Lines{a, b}));
    EXPECT_EQ(host.statusPainted.back(), "-Err : 不是檔案: Example page");

    core->Form().AttIndex = 0;
    core->DelAttachClick();
    EXPECT_EQ(ui.shown.AttLst, (Lines{b}));
    EXPECT_EQ(ui.shown.AttIndex, 0);
    EXPECT_TRUE(ui.shown.DelAttach);
    core->DelAttachClick();
    EXPECT_TRUE(ui.shown.AttLst.empty());
    EXPECT_FALSE(ui.shown.DelAttach);
    core->DelAttachClick();   // nothing left: nothing happens
    EXPECT_TRUE(ui.shown.AttLst.empty());

    // A list of 1,000 entries still adds and removes at the end.
    for (int i = 0; i < 1000; ++i)
        core->AddAttachment(a);
    core->DelAttachClick();
    EXPECT_EQ(ui.shown.AttLst.size(), 999u);
    EXPECT_EQ(ui.shown.AttIndex, 998);
}

// Without an account to send from the window still opens: an empty or
// unchosen sender list, Send off, and a caption that says what to do.
TEST_F(QoMailCoreTest, NoSenderAccountOpensWithSendDisabled)
{
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.DefaultAccount = 255; });
    Open();
    EXPECT_EQ(ui.shown.FromIndex, -1);
    EXPECT_EQ(ui.shown.Caption, "狀態 : 請選擇寄件者");
    Type(0, "bob@example.org");
    EXPECT_FALSE(ui.shown.BtSend);
    core->BtSendClick();
    EXPECT_FALSE(ui.shown.BtStop);
    core->FromDChange(0);
    EXPECT_EQ(ui.shown.Caption, "狀態 : 新郵件       ");
    Type(0, "bob@example.org");
    EXPECT_TRUE(ui.shown.BtSend);

    session.Lists().AccountList.Clear();
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.DefaultAccount = 0; });
    Open();
    EXPECT_TRUE(ui.shown.FromD.empty());
    EXPECT_EQ(ui.shown.Caption, "狀態 : 沒有寄件帳號，請先在組態中新增帳號");
    Type(0, "bob@example.org");
    EXPECT_FALSE(ui.shown.BtSend);
}

TEST_F(QoMailCoreTest, ClosingRestartsTheTimers)
{
    Open();
    session.State().Line.StatusText = "Welcome to Mirla !";
    core->FormClose();
    EXPECT_EQ(host.statusPainted.back(), "Welcome to Mirla !");
}

// What the composer writes is its mode alone: the viewer's session mark
// neither turns a new message into a reply nor the other way round, and the
// composer leaves the mark as it found it (a note window stays one).
TEST_F(QoMailCoreTest, TheModeDecidesReplyOrNewWhateverTheSessionMark)
{
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.sendorg = true; });
    mesg.Subject = "Lunch";
    mesg.From = "bob@example.org";
    mesg.Text = {"See you"};
    for (const bool sessionClosed : {true, false}) {
        for (const bool reply : {true, false}) {
            SCOPED_TRACE(std::string(reply ? "reply" : "new") + (sessionClosed ? ", session closed" : ", session open"));
            session.State().SessionClosed = sessionClosed;
            ui = FakeQoMailHost();
            Open(reply ? ComposeMode::Reply(mesg, 0) : ComposeMode::New());
            EXPECT_EQ(ui.shown.MailTo, reply ? "bob@example.org" : "");
            EXPECT_EQ(ui.shown.MailSubj, reply ? "回覆Lunch" : "");
            EXPECT_EQ(ui.body, reply ? Lines({"", "--- Message ---", "> See you"}) : Lines {});
            core->FormClose();
            EXPECT_EQ(session.State().SessionClosed, sessionClosed);
        }
    }
}

// The SMTP client's error text goes to the main status line as it stands,
// and the window keeps the message with the reason in words.
TEST_F(QoMailCoreTest, SendErrorsShowTheClientsTextAsItStands)
{
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.smtphost = "smtp.example.org"; });
    QoMailCore& c = Open();
    // What the client sent, kept past its socket, which the send's job
    // frees on its own thread when it ends.
    struct KeptSocket : FakeSocket {
        std::shared_ptr<std::string> kept;
        std::mutex* guard = nullptr;
        std::size_t Send(const char* data, std::size_t count, unsigned timeoutMs) override
        {
            const std::size_t n = FakeSocket::Send(data, count, timeoutMs);
            std::lock_guard lock(*guard);
            kept->append(data, count);
            return n;
        }
    };
    auto sent = std::make_shared<std::string>();
    std::mutex sentGuard;
    bool made = false;
    c.MakeSocket = [&] {
        auto s = std::make_unique<KeptSocket>();
        s->kept = sent;
        s->guard = &sentGuard;
        s->Serve("220 smtp.example.org ESMTP\r\n").Serve("250 hello\r\n").Serve("250 ok\r\n");
        s->Serve("550 5.1.1 <bob@example.org>: Recipient address rejected\r\n");
        made = true;
        return s;
    };
    Type(0, "bob@example.org");
    c.BtSendClick();
    ASSERT_TRUE(made);
    EXPECT_EQ(host.lastStatus, "Recipient <bob@example.org> refused: 5.1.1 <bob@example.org>: Recipient address rejected");
    EXPECT_EQ(ui.shown.Failure, "傳送失敗: 伺服器拒絕了收件者 (550 Recipient <bob@example.org> refused: 5.1.1 "
                                "<bob@example.org>: Recipient address rejected)");
    EXPECT_EQ(ui.shown.Caption, "狀態 : 錯誤   ");
    {
        std::lock_guard lock(sentGuard);
        EXPECT_EQ(sent->find("DATA"), std::string::npos);
        EXPECT_NE(sent->find("RCPT TO:<bob@example.org>"), std::string::npos);
    }
    EXPECT_EQ(ui.closes, 0);
    EXPECT_FALSE(c.Sending());

    // The connection breaks before the greeting: a failed send, said so in
    // the window, not an error that escapes the send.
    c.MakeSocket = [] {
        auto s = std::make_unique<FakeSocket>();
        s->ServeError(ECONNRESET);
        return s;
    };
    c.BtSendClick();
    EXPECT_EQ(ui.shown.Caption, "狀態 : 錯誤   ");
    EXPECT_EQ(ui.shown.Failure.rfind("傳送失敗: ", 0), 0u) << ui.shown.Failure;
    EXPECT_FALSE(c.Sending());
}
