// TOrnSMTP against the scripted socket: greeting and HELO, the one
// transaction for every recipient, multi-line replies, every refused step,
// cancel, progress, lost connections.
#include "FakeSocket.h"
#include "mail/OrnMsg.h"
#include "mail/OrnSMTP.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// One OnError call as the fixture records it; the equality and PrintTo let gmock compare expected
// error lists and print them readably when they differ.
struct ErrorSeen {
    int code;
    std::string msg;
    bool operator==(const ErrorSeen& o) const { return code == o.code && msg == o.msg; }
    friend void PrintTo(const ErrorSeen& e, std::ostream* os) { *os << e.code << " '" << e.msg << "'"; }
};

// Fixture that drives a TOrnSMTP over a scripted FakeSocket and records every callback into
// vectors, so each test can assert both the wire traffic and the order of events.
class SmtpTranscript : public ::testing::Test {
protected:
    SmtpTranscript()
    {
        auto s = std::make_unique<FakeSocket>();
        // The raw pointer must be taken before the move, because the unique_ptr is empty
        // afterwards; tests then script and inspect the socket through it.
        fake = s.get();
        fake->localHostName = "pc1";
        smtp = std::make_unique<TOrnSMTP>(std::move(s));
        smtp->Host = "mail.example";
        // An unscripted read fails fast instead of waiting a minute.
        smtp->TimeOut = 100;
        // Every handler only appends to a fixture vector; tests clear these vectors between phases
        // instead of replacing the handlers, except where a test installs its own.
        smtp->OnError = [this](MailConnection&, int code, const std::string& msg) { errors.push_back({code, msg}); };
        smtp->OnReceiveTextFromSocket = [this](MailConnection&, const std::string& s) { received.push_back(s); };
        smtp->OnSendProgress = [this](MailConnection&, std::uint16_t p) { progress.push_back(p); };
        smtp->OnBeforeSend = [this](MailConnection&) { events.push_back("before"); };
        smtp->OnAfterSend = [this](MailConnection&) { events.push_back("after"); };
        smtp->OnQuit = [this](MailConnection&) { events.push_back("quit"); };
        // Default message: a From with a display name and mixed case, one To address, and RawMail
        // already filled, so Send has a finished message to transmit unless a test clears RawMail.
        msg.From = "Ann <Ann@Example.org>";
        msg.SendTo = "a1@x.org";
        msg.RawMail = {"Subject: t", "", "body"};
    }

    // Brings the client to the state after a successful greeting and HELO, then forgets that
    // traffic so later assertions see only what the test itself causes.
    void Ready()
    {
        // Two replies: 220 answers the connection and 250 answers HELO.
        fake->Serve("220 mail.example ESMTP\r\n").Serve("250 mail.example\r\n");
        smtp->Connect();
        ASSERT_FALSE(smtp->Failed);
        // Cleared so Commands(), received and events start empty for the send under test.
        fake->log.clear();
        received.clear();
        events.clear();
    }

    // The server's side of one accepted transaction with n recipients.
    void Accept(int n)
    {
        // Replies in wire order: MAIL FROM, one RCPT reply per recipient, 354 for DATA, 250 for
        // the final dot, 250 for RSET; Accept(4) scripts seven replies.
        fake->Serve("250 2.0.0 Ok\r\n");
        for (int i = 0; i < n; ++i)
            fake->Serve("250 2.1.5 Ok\r\n");
        fake->Serve("354 Enter mail\r\n").Serve("250 2.0.0 queued\r\n").Serve("250 2.0.0 Reset\r\n");
    }

    // Borrowed view of the socket that smtp was given; only valid while smtp is alive.
    FakeSocket* fake = nullptr;
    std::unique_ptr<TOrnSMTP> smtp;
    TOrnMsg msg;
    std::vector<ErrorSeen> errors;
    std::vector<std::string> received, events;
    // Each OnSendProgress percentage, in the order reported.
    std::vector<int> progress;
};

TEST_F(SmtpTranscript, GreetingAndHeloArgument)
{
    struct Case {
        std::string local, host, helo;
    };
    // Expected HELO argument: a bare local name gets the host's domain appended, a dotted name is
    // kept, an IPv4 address is bracketed, and when Host is itself an address the bare name is sent
    // unchanged.
    for (const Case& c : std::vector<Case>{{"pc1", "mail.example", "pc1.mail.example"},
                                           {"pc1.lan", "mail.example", "pc1.lan"},
                                           {"10.1.2.3", "mail.example", "[10.1.2.3]"},
                                           {"pc1", "10.0.0.1", "pc1"}}) {
        SCOPED_TRACE(c.local + " " + c.host);
        fake->localHostName = c.local;
        smtp->Host = c.host;
        // Set before Connect so the test can show that a successful Connect clears it.
        smtp->Canceled = true;
        fake->log.clear();
        fake->Serve("220 ready\r\n").Serve("250 hi\r\n");
        smtp->Connect();
        EXPECT_FALSE(smtp->Failed);
        EXPECT_TRUE(smtp->Connected);
        EXPECT_FALSE(smtp->Canceled);
        // Only the HELO line goes out during Connect; the greeting is read, not answered.
        EXPECT_THAT(fake->Commands(), ElementsAre("HELO " + c.helo + "\r\n"));
        // Scripted so Quit completes and the next case starts from a closed connection.
        fake->Serve("221 bye\r\n");
        smtp->Quit();
    }
    // No port was set, so this checks the default used for every case.
    EXPECT_EQ(fake->openedPort, 25);
    EXPECT_THAT(errors, IsEmpty());
}

TEST_F(SmtpTranscript, RefusedGreetingAndHelo)
{
    // Canceled is set first to show which refusals leave it set and which clear it.
    smtp->Canceled = true;
    fake->Serve("554 go away\r\n");
    smtp->Connect();
    // The code and text are split from the reply line; nothing is sent after a refused greeting.
    EXPECT_THAT(errors, ElementsAre(ErrorSeen{554, "go away"}));
    EXPECT_FALSE(smtp->Connected);
    EXPECT_TRUE(smtp->Canceled);  // not cleared after a refused greeting
    EXPECT_THAT(fake->Commands(), IsEmpty());

    errors.clear();
    // The greeting is accepted but the HELO reply is refused, so Connect fails after one command.
    fake->Serve("220 ok\r\n").Serve("501 bad HELO\r\n");
    smtp->Connect();
    EXPECT_THAT(errors, ElementsAre(ErrorSeen{501, "bad HELO"}));
    EXPECT_TRUE(smtp->Failed);
    EXPECT_FALSE(smtp->Canceled);  // cleared also after a refused HELO

    errors.clear();
    // The socket refuses to open: Connect ends Failed, yet OnError is not expected to fire for
    // this case.
    fake->failOpen = ECONNREFUSED;
    smtp->Connect();
    EXPECT_TRUE(smtp->Failed);
    EXPECT_THAT(errors, IsEmpty());
}

TEST_F(SmtpTranscript, MultiLineRepliesInOneOrManyReceives)
{
    // The same three-line reply delivered whole, one line per receive, or cut inside lines and
    // inside the CRLF; all three must be read as one reply.
    std::vector<std::vector<std::string>> scripts = {
        {"250-first\r\n250-second\r\n250 last\r\n"},
        {"250-first\r\n", "250 last\r\n"},
        {"250-fir", "st\r\n250 la", "st\r", "\n"},  // lines split anywhere are joined
    };
    for (const auto& chunks : scripts) {
        SCOPED_TRACE(chunks.size());
        fake->Serve("220 ok\r\n");
        for (const std::string& c : chunks)
            fake->Serve(c);
        received.clear();
        smtp->Connect();
        EXPECT_FALSE(smtp->Failed);
        // Only the final line, the one with a space after the code, sets the reply code and text.
        EXPECT_EQ(smtp->LastReplyCode, "250");
        EXPECT_EQ(smtp->LastReplyText, "last");
        // Two entries, the greeting and the multi-line reply, the latter reported as its final
        // line only.
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[1], "250 last\r\n");
        // Every scripted chunk was consumed, so nothing leaks into the next case.
        EXPECT_EQ(fake->Pending(), 0u);
        fake->Serve("221 bye\r\n");
        smtp->Quit();
    }
    EXPECT_THAT(errors, IsEmpty());
}

TEST_F(SmtpTranscript, ReplyTextIsCutAndBareCodeIsFinal)
{
    // A long greeting and a HELO reply that is only the code with no text at all.
    fake->Serve("220 " + std::string(100, 'x') + "\r\n").Serve("250\r\n");
    smtp->Connect();
    EXPECT_FALSE(smtp->Failed);
    EXPECT_EQ(smtp->LastReplyCode, "250");
    // A bare code counts as a final line with empty text.
    EXPECT_EQ(smtp->LastReplyText, "");
    // 106 is "220 " (4) plus 100 characters plus CRLF (2): the received line is passed on uncut
    // even though the reply text is limited.
    EXPECT_EQ(received[0].size(), 106u);
    fake->Serve("220 " + std::string(100, 'y') + "\r\n").Serve("250 ok\r\n");
    smtp->Connect();
    // Greeting and HELO reply of the second Connect add two more entries.
    ASSERT_EQ(received.size(), 4u);
    // Copy(reply, 4, 64) trimmed: the blank and 63 characters of text.
    fake->Serve("221 " + std::string(100, 'z') + "\r\n");
    smtp->Quit();
    // Of 100 characters only 63 survive, as the existing comment traces.
    EXPECT_EQ(smtp->LastReplyText, std::string(63, 'z'));
}

TEST_F(SmtpTranscript, OneTransactionForToCcAndBcc)
{
    Ready();
    // With RawMail empty, Send builds the message from Text and the header fields.
    msg.RawMail.clear();
    msg.From = "Ann@Example.org";
    msg.Text = {"body"};
    // The CC repeats a1 and the To holds a display name with an upper-case address.
    msg.SendTo = "a1@x.org, Bob <ADDR-B@X.ORG>";
    msg.CC = "c1@x.org, a1@x.org";
    msg.BCC = "a3@x.org";
    // Four recipients: the duplicate a1 from CC gets no second RCPT.
    Accept(4);
    ASSERT_TRUE(smtp->Send(msg));
    const std::vector<std::string> commands = fake->Commands();
    // MAIL, four RCPT, DATA, the message block, and RSET.
    ASSERT_EQ(commands.size(), 8u);
    EXPECT_THAT(std::vector<std::string>(commands.begin(), commands.begin() + 6),
                ElementsAre("MAIL FROM:<Ann@Example.org>\r\n", "RCPT TO:<a1@x.org>\r\n",
                            "RCPT TO:<addr-b@x.org>\r\n", "RCPT TO:<c1@x.org>\r\n", "RCPT TO:<a3@x.org>\r\n",
                            "DATA\r\n"));
    // The blind copy's address goes to RCPT only, never into the message.
    EXPECT_EQ(commands[6].find("a3@x.org"), std::string::npos);
    // The To header keeps the text as written, display name and case included.
    EXPECT_NE(commands[6].find("\r\nTo: a1@x.org, Bob <ADDR-B@X.ORG>\r\n"), std::string::npos);
    // The transaction ends with RSET instead of QUIT, and the connection stays open for another
    // send.
    EXPECT_EQ(commands[7], "RSET\r\n");
    EXPECT_THAT(errors, IsEmpty());
    EXPECT_THAT(events, ElementsAre("before", "after"));
    // Send fills in the message's Date when it builds the message.
    EXPECT_FALSE(msg.Date.empty());
    EXPECT_TRUE(smtp->Connected);
}

TEST_F(SmtpTranscript, EveryRefusedStepReportsOnceAndCloses)
{
    // Step at which the server refuses, and the replies served before it.
    struct Case {
        // Label for SCOPED_TRACE; names starting with "rcpt" also select the check that DATA never
        // went out.
        const char* name;
        // Replies to the steps that succeed before the refusal, one per step.
        std::vector<std::string> before;
        std::string refusal;
        ErrorSeen error;
    };
    // Each case adds one accepted step: "rcpt bcc" needs 250 for MAIL, the To and the CC before
    // the 450 for the blind copy.
    std::vector<Case> cases = {
        {"mail", {}, "553 sender rejected\r\n", {553, "sender rejected"}},
        {"rcpt to", {"250 ok\r\n"}, "550 5.1.1 unknown user\r\n",
         {550, "Recipient <a1@x.org> refused: 5.1.1 unknown user"}},
        {"rcpt cc", {"250 ok\r\n", "250 ok\r\n"}, "550 5.1.1 unknown user\r\n",
         {550, "Recipient <c1@x.org> refused: 5.1.1 unknown user"}},
        {"rcpt bcc", {"250 ok\r\n", "250 ok\r\n", "250 ok\r\n"}, "450 try later\r\n",
         {450, "Recipient <b1@x.org> refused: try later"}},
        {"data", {"250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n"}, "554 no data\r\n", {554, "no data"}},
        {"dot", {"250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n"}, "552 too big\r\n",
         {552, "too big"}},
        {"rset", {"250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n"},
         "421 bye\r\n", {421, "bye"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        Ready();
        msg.SendTo = "a1@x.org";
        msg.CC = "c1@x.org";
        msg.BCC = "b1@x.org";
        // Cleared after Ready so the DATA search sees only this send.
        fake->sent.clear();
        for (const std::string& r : c.before)
            fake->Serve(r);
        fake->Serve(c.refusal);
        // Counting receives shows the client reads exactly up to the refusal and then stops.
        int receivesBefore = fake->receives;
        // Send returns true even though a step was refused; the outcome is seen through OnError
        // and Failed.
        EXPECT_TRUE(smtp->Send(msg));
        EXPECT_THAT(errors, ElementsAre(c.error));
        EXPECT_EQ(fake->receives - receivesBefore, int(c.before.size()) + 1);
        // Any refused step closes the connection, including a refused RSET after the message was
        // queued.
        EXPECT_FALSE(smtp->Connected);
        EXPECT_TRUE(smtp->Failed);
        // OnAfterSend still fires after a refusal.
        EXPECT_EQ(events.back(), "after");
        // A refused address ends the send before the message goes out.
        if (std::string(c.name).rfind("rcpt", 0) == 0) {
            EXPECT_EQ(fake->sent.find("DATA"), std::string::npos);
        }
    }
}

TEST_F(SmtpTranscript, RecipientRefusedWithToOnly)
{
    Ready();
    // MAIL accepted, then the only recipient refused.
    fake->Serve("250 ok\r\n").Serve("550 no such user here\r\n");
    EXPECT_TRUE(smtp->Send(msg));
    EXPECT_THAT(errors, ElementsAre(ErrorSeen{550, "Recipient <a1@x.org> refused: no such user here"}));
    EXPECT_FALSE(smtp->Connected);
    // OnQuit fires between the before and after events, so the refusal ends with a quit.
    EXPECT_THAT(events, ElementsAre("before", "quit", "after"));
}

TEST_F(SmtpTranscript, MisuseThrowsBeforeAnythingIsSent)
{
    // Send without a prior Connect throws instead of reporting through OnError.
    EXPECT_THROW(smtp->Send(msg), MailUsageError);
    Ready();
    msg.From.clear();
    // The inner catch checks the message and rethrows so that EXPECT_THROW still sees the type.
    EXPECT_THROW(
        {
            try {
                smtp->Send(msg);
            } catch (const MailUsageError& e) {
                EXPECT_STREQ(e.what(), "\"From\" field not specified.");
                throw;
            }
        },
        MailUsageError);
    msg.From = "ann@example.org";
    msg.SendTo.clear();
    // A message with no To address is refused the same way.
    EXPECT_THROW(smtp->Send(msg), MailUsageError);
    // None of the misuse cases puts a command on the wire.
    EXPECT_THAT(fake->Commands(), IsEmpty());
}

TEST_F(SmtpTranscript, AbortBeforeSendFillsButSendsNothing)
{
    Ready();
    msg.RawMail.clear();
    msg.Text = {"hello"};
    msg.From = "ann@example.org";
    // Abort before Send makes Send return false at once.
    smtp->Abort();
    EXPECT_FALSE(smtp->Send(msg));
    // Although nothing is sent, Send still fills Date and builds RawMail from Text.
    EXPECT_FALSE(msg.Date.empty());
    EXPECT_FALSE(msg.RawMail.empty());
    // Neither OnBeforeSend nor OnAfterSend fires for an aborted send.
    EXPECT_THAT(events, IsEmpty());
    EXPECT_THAT(fake->Commands(), IsEmpty());
    // Quit after an abort closes without QUIT.
    smtp->Quit();
    EXPECT_THAT(fake->log, ElementsAre("close"));
    EXPECT_FALSE(smtp->Connected);
}

TEST_F(SmtpTranscript, CancelInDataPhaseReportsTheDataReply)
{
    Ready();
    // 50 short lines, so progress passes 40 before the data ends.
    msg.RawMail.assign(50, "line");
    // Aborting from inside the progress handler cancels the upload while DATA is in progress.
    smtp->OnSendProgress = [&](MailConnection&, std::uint16_t percent) {
        if (percent >= 40)
            smtp->Abort();
    };
    // Replies for MAIL, RCPT and DATA only; no reply is scripted for the final dot, because it
    // must never be sent.
    fake->Serve("250 ok\r\n").Serve("250 ok\r\n").Serve("354 Start mail input\r\n");
    EXPECT_TRUE(smtp->Send(msg));
    // The error carries the last reply received, the 354 that opened the data phase.
    EXPECT_THAT(errors, ElementsAre(ErrorSeen{354, "Start mail input"}));
    EXPECT_FALSE(smtp->Connected);
    // No terminating dot went out, so the server cannot accept a truncated message.
    EXPECT_EQ(fake->sent.find("\r\n.\r\n"), std::string::npos);
}

TEST_F(SmtpTranscript, ProgressDuringDataAndAfterEachTransaction)
{
    Ready();
    // 200 lines give progress in steps of ten, one report per 20 lines.
    msg.RawMail.assign(200, "x");
    Accept(1);
    ASSERT_TRUE(smtp->Send(msg));
    // Ten reports during the data, then one more 100 once the transaction is done.
    EXPECT_THAT(progress, ElementsAre(10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100));

    // A jump: 3 lines with step 10 give 33, 67, 100 (thresholds lag).
    progress.clear();
    msg.RawMail.assign(3, "x");
    Accept(1);
    ASSERT_TRUE(smtp->Send(msg));
    EXPECT_THAT(progress, ElementsAre(33, 67, 100, 100));
}

TEST_F(SmtpTranscript, SendFailureInDataPhaseReportsTwice)
{
    Ready();
    fake->Serve("250 ok\r\n").Serve("250 ok\r\n").Serve("354 go ahead\r\n");
    // Counting from now, the fourth send fails: MAIL, RCPT and DATA succeed and the message block
    // fails.
    fake->failSendFrom = fake->sends + 4;  // MAIL, RCPT, DATA, then the data
    EXPECT_TRUE(smtp->Send(msg));
    // The failed data send is reported twice, both times with the last reply received, 354.
    EXPECT_THAT(errors, ElementsAre(ErrorSeen{354, "go ahead"}, ErrorSeen{354, "go ahead"}));
    EXPECT_FALSE(smtp->Connected);
}

TEST_F(SmtpTranscript, SilentOrClosedServerEndsEveryWait)
{
    // A silent server must end in a timeout, a closed one in a reset.
    for (bool silent : {false, true}) {
        for (int step = 0; step < 5; ++step) {  // greeting, HELO, MAIL, RCPT, final dot
            SCOPED_TRACE(std::to_string(step) + (silent ? " silent" : " closed"));
            errors.clear();
            // A short TimeOut keeps each silent wait brief.
            smtp->TimeOut = 30;
            std::vector<std::string> replies = {"220 hi\r\n", "250 hi\r\n", "250 ok\r\n", "250 ok\r\n",
                                                "354 go\r\n"};
            // Steps 0 to 3 serve that many replies before the silence or close; step 4 serves all
            // five, so the wait that fails is the one for the final dot's reply.
            int cut = step < 4 ? step : 5;
            for (int i = 0; i < cut; ++i)
                fake->Serve(replies[i]);
            if (silent)
                fake->ServeSilence();
            else
                fake->ServeClose();
            smtp->Connect();
            // From step 2 on, Connect succeeded and the failure comes during Send; before that,
            // Connect itself fails.
            if (step >= 2) {
                EXPECT_TRUE(smtp->Send(msg));
            }
            // The first error holds the socket's code; further errors may follow it.
            ASSERT_GE(errors.size(), 1u);
            EXPECT_EQ(errors[0].code, silent ? ETIMEDOUT : ECONNRESET);
            EXPECT_FALSE(smtp->Connected);
            // No reply is left unread for the next case.
            EXPECT_EQ(fake->Pending(), 0u);
        }
    }
}

TEST_F(SmtpTranscript, QuitAcceptedRefusedOrNotConnected)
{
    Ready();
    fake->Serve("221 bye\r\n");
    smtp->Quit();
    // The log interleaves client lines, server lines and the close, in that order.
    EXPECT_THAT(fake->log, ElementsAre("C: QUIT\r\n", "S: 221 bye\r\n", "close"));
    EXPECT_THAT(errors, IsEmpty());
    // The connection is already closed, so this Quit is expected to do nothing; the later error
    // check would catch a stray report.
    smtp->Quit();  // nothing
    Ready();
    // A refused QUIT is reported, and the connection is still closed.
    fake->Serve("500 what\r\n");
    smtp->Quit();
    EXPECT_THAT(errors, ElementsAre(ErrorSeen{500, "what"}));
    EXPECT_FALSE(smtp->Connected);
}

TEST_F(SmtpTranscript, SecondSendReusesTheRawMail)
{
    Ready();
    msg.RawMail.clear();
    msg.From = "ann@example.org";
    msg.Text = {"hi"};
    Accept(1);
    ASSERT_TRUE(smtp->Send(msg));
    std::vector<std::string> first = msg.RawMail;
    // Index 3 is the message block: MAIL, RCPT and DATA come before it.
    std::string firstData = fake->Commands()[3];
    Accept(1);
    ASSERT_TRUE(smtp->Send(msg));
    EXPECT_EQ(msg.RawMail, first);
    // In the second transaction the block is at index 8, after RSET, MAIL, RCPT and DATA; it
    // matches the first byte for byte.
    EXPECT_EQ(fake->Commands()[8], firstData);
}

TEST_F(SmtpTranscript, RepliesSentBeforeTheirCommandFailTheSend)
{
    // A server that sends every reply up front and reads nothing.
    const std::string all = "220 hi\r\n250 hi\r\n250 ok\r\n250 ok\r\n354 go\r\n250 queued\r\n250 reset\r\n";
    // Every reply arrives at once, before the client has sent HELO.
    fake->Serve(all);
    smtp->Connect();
    EXPECT_TRUE(smtp->Failed);
    EXPECT_FALSE(smtp->Connected);
    // Connect fails on the HELO reply that was already waiting, with EPROTO.
    EXPECT_THAT(errors, ElementsAre(ErrorSeen{EPROTO, "Reply before the command was sent."}));

    // The same after an honest greeting and HELO: the send fails.
    errors.clear();
    Ready();
    // Replies for the whole send arrive before MAIL goes out.
    fake->Serve("250 ok\r\n250 ok\r\n354 go\r\n250 queued\r\n250 reset\r\n");
    smtp->Send(msg);
    EXPECT_TRUE(smtp->Failed);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], (ErrorSeen{EPROTO, "Reply before the command was sent."}));
    // The send stops before DATA, so no message is transmitted.
    EXPECT_EQ(fake->sent.find("DATA"), std::string::npos);
}

TEST_F(SmtpTranscript, MalformedReplyLinesFailTheStep)
{
    struct Case {
        std::string reply;
        int code;
    };
    // No code, two digits, four digits, a final line whose code differs from its continuation, and
    // 5000 bytes with no line end, which gives EMSGSIZE instead of EPROTO.
    for (const Case& c : std::vector<Case>{{"hello\r\n", EPROTO},
                                           {"25\r\n", EPROTO},
                                           {"2500 x\r\n", EPROTO},
                                           {"250-first\r\n251 last\r\n", EPROTO},
                                           {std::string(5000, '2'), EMSGSIZE}}) {
        SCOPED_TRACE(c.reply.substr(0, 20));
        errors.clear();
        // Drops leftover replies from the previous case.
        fake->DropScript();
        fake->Serve("220 hi\r\n").Serve(c.reply);
        smtp->Connect();
        EXPECT_TRUE(smtp->Failed);
        EXPECT_FALSE(smtp->Connected);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, c.code);
    }
}

TEST_F(SmtpTranscript, DeadlineBoundsTheWholeSend)
{
    // Each reply 55 s after the client waits for it: inside every 60 s wait.
    smtp->ClockNow = [this] { return fake->Now(); };
    smtp->TimeOut = 60000;
    // Each reply comes 55 s after the wait starts, inside the 60 s TimeOut of each single wait.
    fake->chunkDelay = std::chrono::seconds(55);
    auto start = fake->Now();
    // Greeting at 55 s and HELO at 110 s succeed; the MAIL reply would come at 165 s, past the 150
    // s deadline.
    smtp->SetDeadline(start + std::chrono::seconds(150));
    fake->Serve("220 hi\r\n").Serve("250 hi\r\n");
    smtp->Connect();
    ASSERT_FALSE(smtp->Failed);
    Accept(1);
    smtp->Send(msg);
    EXPECT_TRUE(smtp->Failed);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], (ErrorSeen{ETIMEDOUT, "No answer from the server in time."}));
    // The send ends exactly at the deadline, not after the full 55 s wait.
    EXPECT_EQ(fake->Now() - start, std::chrono::seconds(150));
}

TEST_F(SmtpTranscript, DataUploadMustKeepAPace)
{
    // A fake clock: sends take their bytes at the server's reading rate.
    smtp->ClockNow = [this] { return fake->Now(); };
    smtp->TimeOut = 60000;
    struct Case {
        const char* name;
        std::size_t rate;  // bytes per second
        std::size_t lines;
        bool ok;
    };
    // Lines of 76 characters plus CRLF are 78 bytes: 2000 lines are 156000 bytes, over 300 s even
    // at 500 B/s, while 270000 lines are about 21 MB, about 210 s at 100 kB/s; the fast case
    // passes although it takes longer in total, so the pace is judged, not the total time.
    for (const Case& c : {Case{"1 byte a second", 1, 2000, false},
                          Case{"500 bytes a second", 500, 2000, false},
                          Case{"20 MB at 100 kB/s", 100 * 1000, 270000, true}}) {
        SCOPED_TRACE(c.name);
        errors.clear();
        // Ready runs unthrottled; the rate is applied only once the send's replies are scripted.
        fake->sendBytesPerSecond = 0;
        Ready();
        msg.RawMail.assign(c.lines, std::string(76, 'q'));
        Accept(1);
        fake->sendBytesPerSecond = c.rate;
        auto start = fake->Now();
        smtp->Send(msg);
        EXPECT_EQ(smtp->Failed, !c.ok);
        if (c.ok) {
            EXPECT_THAT(errors, IsEmpty());
        } else {
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors[0].code, 354);  // SMTP reports the last reply's code
            // A slow upload is given up within two TimeOut periods of the start.
            EXPECT_LE(fake->Now() - start, std::chrono::seconds(60 + 60));
        }
        // Clears replies left unread after a failed send.
        fake->DropScript();
    }
}

TEST_F(SmtpTranscript, AttachmentThatChangesSizeNeverEndsTheData)
{
    // A streamed attachment whose file is cut or extended after the message
    // was written (before its data goes out, or in the middle of it).
    std::string folder = (std::filesystem::temp_directory_path() / "mirla_smtp_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/big.bin";
    struct Case {
        const char* name;
        bool duringData;
        std::intmax_t change;   // bytes added (negative: cut)
    };
    for (const Case& c : {Case{"cut before the data", false, -700000}, Case{"grown before the data", false, 10},
                          Case{"cut while sent", true, -700000}, Case{"grown while sent", true, 10}}) {
        SCOPED_TRACE(c.name);
        // A 1 MiB file: 1048576 bytes of 'a'.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(1 << 20, 'a');
        bool changed = false;
        // Resizes the file at most once: -700000 leaves 348576 bytes and +10 gives 1048586.
        auto change = [&] {
            if (changed)
                return;
            changed = true;
            std::filesystem::resize_file(path, std::uintmax_t((1 << 20) + c.change));
        };
        // For the "before" cases the file changes after the message was built but before any data
        // goes out.
        smtp->OnBeforeSend = [&](MailConnection&) {
            if (!c.duringData)
                change();
        };
        // For the "while sent" cases the first progress report changes the file during the upload.
        smtp->OnSendProgress = [&](MailConnection&, std::uint16_t) {
            if (c.duringData)
                change();
        };
        errors.clear();
        Ready();
        fake->sent.clear();
        msg.RawMail.clear();
        msg.From = "ann@example.org";
        msg.Text = {"see attached"};
        // Streamed attachments are read from the file while the data is sent, so a size change
        // shows up only during the upload.
        msg.StreamAttachments = true;
        msg.AttachedFiles.Clear();
        msg.AttachedFiles.Add(path);
        Accept(1);
        smtp->Send(msg);
        EXPECT_TRUE(changed);
        EXPECT_TRUE(smtp->Failed);
        EXPECT_FALSE(smtp->Connected);
        // Exactly one error, naming the size change.
        EXPECT_EQ(errors.size(), 1u);
        for (const ErrorSeen& e : errors)
            EXPECT_NE(e.msg.find("changed its size"), std::string::npos) << e.msg;
        // DATA was sent but the terminating dot was not, so the server never receives a cut or
        // padded message as complete.
        EXPECT_NE(fake->sent.find("DATA\r\n"), std::string::npos);
        EXPECT_EQ(fake->sent.find("\r\n.\r\n"), std::string::npos);
        fake->DropScript();
    }
    // Removes the temporary folder and the attachment.
    std::filesystem::remove_all(folder);
}

TEST_F(SmtpTranscript, LineBreakInAnAddressIsRefused)
{
    Ready();
    // A CRLF inside the sender address would smuggle a second command onto the wire.
    msg.From = "ann@x.org\r\nRCPT TO:evil@x.org";
    EXPECT_THROW(smtp->Send(msg), MailUsageError);
    // The address is refused before MAIL is written.
    EXPECT_THAT(fake->Commands(), IsEmpty());
}

// With security or AUTH asked for, the session opens with EHLO; STARTTLS
// is followed by a second EHLO over TLS, and AUTH picks PLAIN before LOGIN.
// The transcript events never carry the credentials, not even in base64.
TEST_F(SmtpTranscript, EhloStartTlsAndAuthExchanges)
{
    // One opening: security mode, whether AUTH is wanted, the server's replies, and the exact
    // lines expected on the wire.
    struct Case {
        const char* name;
        TOrnSMTP::TSecurity security;
        bool auth;
        std::vector<std::string> script;
        std::vector<std::string> commands;  // what went on the wire
    };
    const auto None = TOrnSMTP::TSecurity::None;
    const auto Tls = TOrnSMTP::TSecurity::Tls;
    const auto StartTls = TOrnSMTP::TSecurity::StartTls;
    // With TLS or AUTH the greeting is EHLO, with the same argument rules as HELO.
    const std::string ehlo = "EHLO pc1.mail.example\r\n";
    for (const Case& c : std::vector<Case>{
             {"STARTTLS then PLAIN",
              StartTls,
              true,
              {"220 hi\r\n", "250-mail.example\r\n250 STARTTLS\r\n", "220 go ahead\r\n",
               "250-mail.example\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n", "235 ok\r\n"},
              {ehlo, "STARTTLS\r\n", ehlo, "AUTH PLAIN AGJvYgBzM2NyZXQ=\r\n"}},
             {"implicit TLS, LOGIN only",
              Tls,
              true,
              {"220 hi\r\n", "250-mail.example\r\n250 AUTH=LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
               "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n"},
              {ehlo, "AUTH LOGIN\r\n", "Ym9i\r\n", "czNjcmV0\r\n"}},
             {"STARTTLS without AUTH", StartTls, false,
              {"220 hi\r\n", "250-x\r\n250 starttls\r\n", "220 go\r\n", "250 x\r\n"},
              {ehlo, "STARTTLS\r\n", ehlo}},
             {"implicit TLS without AUTH keeps EHLO", Tls, false, {"220 hi\r\n", "250 x\r\n"}, {ehlo}},
             {"AUTH to a loopback host in clear", None, true,
              {"220 hi\r\n", "250-x\r\n250 AUTH PLAIN\r\n", "235 ok\r\n"},
              {"EHLO pc1\r\n", "AUTH PLAIN AGJvYgBzM2NyZXQ=\r\n"}}}) {
        SCOPED_TRACE(c.name);
        fake->DropScript();
        fake->log.clear();
        errors.clear();
        std::vector<std::string> shown;
        // Collects the transcript text that OnSendTextToSocket shows, to prove the credentials
        // never appear in it.
        smtp->OnSendTextToSocket = [&](MailConnection&, const std::string& s) { shown.push_back(s); };
        // With no encryption the host is loopback, the only case where clear AUTH is allowed.
        smtp->Host = c.security == None ? "127.0.0.1" : "mail.example";
        smtp->Security = c.security;
        smtp->UseAuth = c.auth;
        smtp->AuthUser = "bob";
        smtp->AuthPassword = "s3cret";
        for (const std::string& chunk : c.script)
            fake->Serve(chunk);
        smtp->Connect();
        EXPECT_FALSE(smtp->Failed);
        EXPECT_TRUE(smtp->Connected);
        EXPECT_THAT(errors, IsEmpty());
        // The commands on the wire, credentials included, must match exactly.
        EXPECT_EQ(fake->Commands(), c.commands);
        EXPECT_EQ(fake->Pending(), 0u);
        // The encoded strings sent on the wire must not appear in any transcript line.
        for (const std::string& s : shown) {
            EXPECT_EQ(s.find("AGJvYgBzM2NyZXQ="), std::string::npos) << s;
            EXPECT_EQ(s.find("czNjcmV0"), std::string::npos) << s;
            EXPECT_EQ(s.find("Ym9i"), std::string::npos) << s;
        }
        fake->Serve("221 bye\r\n");
        smtp->Quit();
    }
}

// Every way the protected opening can go wrong ends the connection with a
// reason and the credentials never go out; nothing falls back to HELO or to
// an unauthenticated send.
TEST_F(SmtpTranscript, RefusedSecurityStepsEndTheConnection)
{
    // One way the protected opening fails, and the single error it must report.
    struct Case {
        const char* name;
        TOrnSMTP::TSecurity security;
        std::string host;
        std::vector<std::string> script;
        bool handshakeFails;
        ErrorSeen error;
    };
    const auto None = TOrnSMTP::TSecurity::None;
    const auto Tls = TOrnSMTP::TSecurity::Tls;
    const auto StartTls = TOrnSMTP::TSecurity::StartTls;
    for (const Case& c : std::vector<Case>{
             {"handshake fails", Tls, "mail.example", {}, true,
              {ECONNREFUSED, "TLS failed: certificate not trusted"}},
             {"STARTTLS not offered", StartTls, "mail.example", {"220 hi\r\n", "250-x\r\n250 AUTH PLAIN\r\n"}, false,
              {EPROTO, "The server does not offer STARTTLS."}},
             {"STARTTLS refused", StartTls, "mail.example",
              {"220 hi\r\n", "250-x\r\n250 STARTTLS\r\n", "454 TLS not available\r\n"}, false,
              {454, "STARTTLS refused: TLS not available"}},
             {"plain text after the 220", StartTls, "mail.example",
              {"220 hi\r\n", "250-x\r\n250 STARTTLS\r\n", "220 go\r\n250 AUTH PLAIN\r\n"}, false,
              {EPROTO, "Plain text after the STARTTLS reply."}},
             {"STARTTLS handshake fails", StartTls, "mail.example",
              {"220 hi\r\n", "250-x\r\n250 STARTTLS\r\n", "220 go\r\n"}, true,
              {ECONNREFUSED, "TLS failed: certificate not trusted"}},
             {"EHLO refused", Tls, "mail.example", {"220 hi\r\n", "502 no EHLO\r\n"}, false,
              {502, "EHLO refused: no EHLO"}},
             {"no AUTH offered", Tls, "mail.example", {"220 hi\r\n", "250-x\r\n250 8BITMIME\r\n"}, false,
              {EPROTO, "The server offers no AUTH."}},
             {"only unknown mechanisms", Tls, "mail.example", {"220 hi\r\n", "250-x\r\n250 AUTH CRAM-MD5\r\n"},
              false, {EPROTO, "The server offers no AUTH PLAIN or LOGIN."}},
             {"AUTH in clear to a remote host", None, "mail.example",
              {"220 hi\r\n", "250-x\r\n250 AUTH PLAIN\r\n"}, false,
              {EACCES, "AUTH is not sent over an unencrypted connection."}},
             {"AUTH refused", Tls, "mail.example",
              {"220 hi\r\n", "250-x\r\n250 AUTH PLAIN\r\n", "535 5.7.8 bad credentials\r\n"}, false,
              {535, "AUTH refused: 5.7.8 bad credentials"}},
             {"LOGIN password refused", Tls, "mail.example",
              {"220 hi\r\n", "250-x\r\n250 AUTH LOGIN\r\n", "334 x\r\n", "334 y\r\n", "535 no\r\n"}, false,
              {535, "AUTH refused: no"}}}) {
        SCOPED_TRACE(c.name);
        fake->DropScript();
        fake->log.clear();
        fake->sent.clear();
        errors.clear();
        // tlsResult decides whether the fake's TLS handshake succeeds.
        fake->tlsResult = !c.handshakeFails;
        smtp->Host = c.host;
        smtp->Security = c.security;
        smtp->UseAuth = true;
        smtp->AuthUser = "bob";
        smtp->AuthPassword = "s3cret";
        for (const std::string& chunk : c.script)
            fake->Serve(chunk);
        smtp->Connect();
        EXPECT_TRUE(smtp->Failed);
        EXPECT_FALSE(smtp->Connected);
        EXPECT_THAT(errors, ElementsAre(c.error));
        EXPECT_EQ(fake->log.back(), "close");
        // No case falls back to HELO.
        EXPECT_EQ(fake->sent.find("HELO"), std::string::npos);
        // AUTH goes out only in the cases where the server refused it afterwards; the STARTTLS and
        // EHLO refusals come before AUTH.
        if (std::string(c.name).find("refused") == std::string::npos || c.error.code == 454 || c.error.code == 502) {
            EXPECT_EQ(fake->sent.find("AUTH"), std::string::npos);
            EXPECT_EQ(fake->sent.find("AGJvYgBzM2NyZXQ="), std::string::npos);
        }
        // A failed opening leaves no connection, so Send is misuse and throws.
        EXPECT_THROW(smtp->Send(msg), MailUsageError);   // nothing can be sent on
    }
}

TEST(SmtpSecurity, LoopbackHosts)
{
    // Any case of "localhost", the whole 127 block, and ::1 count as loopback.
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1"})
        EXPECT_TRUE(MailConnection::IsLoopbackHost(host)) << host;
    // Empty, ordinary and private addresses fail, and so do names that only start with a loopback
    // form.
    for (const char* host : {"", "mail.example", "128.0.0.1", "10.0.0.1", "127.0.0.1.evil.example", "localhost.evil"})
        EXPECT_FALSE(MailConnection::IsLoopbackHost(host)) << host;
}

}  // namespace
