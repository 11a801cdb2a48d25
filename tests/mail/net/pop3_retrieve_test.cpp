// Retrieve and RetrieveTop against the scripted socket: chunk borders,
// progress values, dot-unstuffing, failures and lost connections.
#include "FakeSocket.h"
#include "Pop3Conversation.h"
#include "mail/OrnMsg.h"
#include "mail/OrnPOP3.h"
#include "mail/UUDecode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class Pop3Retrieve : public ::testing::Test {
protected:
    Pop3Retrieve()
    {
        pop->Host = "127.0.0.1";
        // The fixture's own Connect and the later scripted replies all run under this timeout, so
        // a test that serves too little fails on that read instead of hanging.
        pop->TimeOut = 100;  // an unscripted read fails fast
        // Each hook only records what it sees, so a test can check error codes, progress values,
        // event order and receive counts after one call.
        pop->OnError = [this](MailConnection&, int code, const std::string&) { errors.push_back(code); };
        pop->OnRetrieveProgress = [this](MailConnection&, std::uint16_t p) { progress.push_back(p); };
        pop->OnBeforeRetrieve = [this](MailConnection&, std::uint32_t i) { events.push_back("before " + std::to_string(i)); };
        pop->OnAfterRetrieve = [this](MailConnection&) { events.push_back("after"); };
        pop->OnReceiveTextFromSocket = [this](MailConnection&, const std::string&) { ++replies; };
        // The greeting is scripted before Connect reads it; the log and the reply counter are then
        // reset, so each test sees only the commands and receives of its own Retrieve.
        mirla::test::pop3::Greet(*fake, "+OK\r\n");
        pop->Connect();
        fake->log.clear();
        replies = 0;
    }

    mirla::test::pop3::ScriptedClient client;
    // Both members refer into client, which owns the fake socket and the POP object and must
    // outlive them.
    FakeSocket* fake = client.fake;
    std::unique_ptr<TOrnPOP>& pop = client.pop;
    TOrnMsg msg;
    std::vector<int> errors;
    std::vector<int> progress;
    std::vector<std::string> events;
    int replies = 0;
};

const std::string kHeader = "From: Ann <ann@example.org>\r\nSubject: Hi\r\n\r\n";

TEST_F(Pop3Retrieve, SplitChunksUnstuffingAndSplitTerminator)
{
    msg.Text = {"old text"};
    msg.Date = "old date";
    // Each Serve is one receive, and the borders are placed mid-line on purpose: "..\r\n" must
    // unstuff to ".", and "..", "end" must join into the single line ".end".
    fake->Serve("+OK 3 2048\r\n")
        .Serve("+OK 120 octets\r\n" + kHeader + "first\r\n...\r\n..x\r\n")
        .Serve("..\r\nlast\r\n..")      // a lone '.' line arrives stuffed
        .Serve("end")
        .Serve("\r\n.")                 // terminator split across receives
        .Serve("\r\n");
    ASSERT_TRUE(pop->Retrieve(3, msg));
    EXPECT_THAT(fake->Commands(), ElementsAre("LIST 3\r\n", "RETR 3\r\n"));
    // Traced: "...\r\n" loses one dot to "..", "..x" becomes ".x", "..\r\n" becomes ".", and only
    // a line made of one dot ends the message.
    EXPECT_THAT(msg.Text, ElementsAre("first", "..", ".x", ".", "last", ".end"));
    EXPECT_EQ(msg.Subject, "Hi");
    EXPECT_EQ(msg.From, "ann@example.org");
    EXPECT_EQ(msg.Date, "");  // cleared before the fetch, absent in the message
    EXPECT_EQ(msg.Size, 2048);
    EXPECT_THAT(events, ElementsAre("before 3", "after"));
    EXPECT_EQ(replies, 7);  // LIST, RETR's status line, then each piece of data
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(fake->Pending(), 0u);
    EXPECT_TRUE(pop->Connected);
}

TEST_F(Pop3Retrieve, LoneCrAndLfEndLinesAndCrLfMayStraddleChunks)
{
    // The status line's CR and LF arrive in different receives. "a\rb\nc\r" shows that a lone CR
    // and a lone LF each end a line, and the CR ending "c" meets its LF in the next receive
    // without making an empty line.
    fake->Serve("+OK 1 100\r\n").Serve("+OK\r").Serve("\n" + kHeader + "a\rb\nc\r").Serve("\n..d\r").Serve("\n.\r\n");
    ASSERT_TRUE(pop->Retrieve(1, msg));
    EXPECT_THAT(msg.Text, ElementsAre("a", "b", "c", ".d"));
}

TEST_F(Pop3Retrieve, KeptRawMailHoldsTheUnstuffedLinesAfterTheSpoolIsGone)
{
    msg.ClearRawMailAfterParse = false;
    // The data ends on "body" with no line end; its CRLF comes in the next receive.
    fake->Serve("+OK 1 100\r\n").Serve("+OK 40 octets\r\n" + kHeader + "..x\r\nbody").Serve("\r\n.\r\n");
    ASSERT_TRUE(pop->Retrieve(1, msg));
    // RawMail keeps the header lines and the blank separator as well as the body, with dots
    // already removed.
    EXPECT_THAT(msg.RawMail, ElementsAre("From: Ann <ann@example.org>", "Subject: Hi", "", ".x", "body"));
    EXPECT_THAT(msg.Text, ElementsAre(".x", "body"));
}

// The message is parsed while it arrives: each receive finds the parts that
// ended before it already in the message, and the attachment decoded as
// far as its lines have come.
TEST_F(Pop3Retrieve, PartsAreParsedAsTheirLinesArrive)
{
    const std::string head = "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                             "--b\r\nContent-Type: text/plain\r\n\r\nfirst part\r\n"
                             "--b\r\nContent-Type: application/x; name=a.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    fake->Serve("+OK 1 200\r\n")
        .Serve("+OK\r\n" + head + "AAEC\r\n")
        .Serve("AwQF\r\n")
        .Serve("--b--\r\n.\r\n");
    std::vector<std::string> seen;
    // The hook runs before its own receive is parsed, so each entry shows what the earlier pieces
    // added.
    pop->OnReceiveTextFromSocket = [&](MailConnection&, const std::string&) {
        std::string s = std::to_string(msg.Text.size()) + " lines";
        if (msg.AttachedFiles.Count())
            s += ", " + std::to_string(msg.AttachedFiles[0].Body.size()) + " bytes";
        seen.push_back(s);
    };
    ASSERT_TRUE(pop->Retrieve(1, msg));
    // LIST, the status line (cleared fields), then the two later pieces.
    EXPECT_THAT(seen, ElementsAre("0 lines", "0 lines", "0 lines", "1 lines, 3 bytes", "1 lines, 6 bytes"));
    EXPECT_EQ(msg.AttachedFiles[0].Body, std::string("\x00\x01\x02\x03\x04\x05", 6));
}

// A uuencoded line that cannot be decoded ends the parse with the decoder's
// error once the whole message is in, so the session stays in step.
TEST_F(Pop3Retrieve, UndecodableAttachmentThrowsAfterTheWholeMessage)
{
    // The undecodable line comes early, yet the client must still read up to the terminator. Only
    // then does the DELE reply line up with the DELE command.
    fake->Serve("+OK 1 200\r\n")
        .Serve("+OK\r\nContent-Type: application/x; name=u\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n"
               "begin 644 u\r\n#0V%\xff\r\n")
        .Serve("more\r\n.\r\n")
        .Serve("+OK deleted\r\n");
    EXPECT_THROW(pop->Retrieve(1, msg), EDecodeError);
    EXPECT_THAT(progress, ElementsAre(56, 100));   // the transfer ran to its end
    // DELE succeeding on the same connection, with nothing left unread, shows that the throw did
    // not leave the reply stream out of step.
    pop->Delete(1);
    EXPECT_THAT(fake->Commands(), ElementsAre("LIST 1\r\n", "RETR 1\r\n", "DELE 1\r\n"));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(fake->Pending(), 0u);
}

TEST_F(Pop3Retrieve, TopSendsLineCountAndLongChunksAreReadInPieces)
{
    std::string body(3000, 'a');
    // The whole 3000-byte line and the terminator come in one serve, so the client should not
    // split the read.
    fake->Serve("+OK 1 5000\r\n").Serve("+OK\r\n" + kHeader + body + "\r\n.\r\n");
    ASSERT_TRUE(pop->RetrieveTop(1, 10, msg));
    EXPECT_THAT(fake->Commands(), ElementsAre("LIST 1\r\n", "TOP 1 10\r\n"));
    ASSERT_EQ(msg.Text.size(), 1u);
    EXPECT_EQ(msg.Text[0], body);
    EXPECT_EQ(fake->receives, 2 + 1);  // greeting, LIST, then one 64 KiB receive takes it all
}

TEST_F(Pop3Retrieve, ProgressThresholdsLagAndRoundHalfToEven)
{
    // Announced 210 bytes; the status line is 5. Each chunk adds about half.
    fake->Serve("+OK 1 210\r\n").Serve("+OK\r\n").Serve(std::string(98, 'a') + "\r\n")
        .Serve(std::string(100, 'b') + "\r\n.\r\n");
    ASSERT_TRUE(pop->Retrieve(1, msg));
    EXPECT_THAT(progress, ElementsAre(50, 100));
    EXPECT_EQ(pop->Progress, 100);

    // Step 1: 105/200 is 52.5 -> 52, 107/200 is 53.5 -> 54; ends below 100.
    progress.clear();
    pop->RetrieveProgressStep = 1;
    // With step 1 and 200 announced: 105 gives 52, "bb" gives 107 or 54, and the terminator's five
    // bytes give 112 or 56. The closing 100 is sent on its own.
    fake->Serve("+OK 1 200\r\n").Serve("+OK\r\n").Serve(std::string(98, 'a') + "\r\n").Serve("bb")
        .Serve("\r\n.\r\n");
    ASSERT_TRUE(pop->Retrieve(1, msg));
    EXPECT_THAT(progress, ElementsAre(52, 54, 56, 100));
}

TEST_F(Pop3Retrieve, ProgressAboveHundredAndTheFinalHundred)
{
    // 2048 announced, 2098 arrive: values past 100 are reported as they are.
    fake->Serve("+OK 3 2048\r\n").Serve("+OK\r\n");
    // Twenty chunks of 100 bytes, plus the status line and a last chunk of 93, make 2098 bytes.
    // The first report comes at 205 bytes, which is 10 %; the last is 2098/2048, rounded down to
    // 102.
    for (int i = 0; i < 20; ++i)
        fake->Serve(std::string(98, 'x') + "\r\n");
    fake->Serve(std::string(88, 'y') + "\r\n.\r\n");
    ASSERT_TRUE(pop->Retrieve(3, msg));
    EXPECT_EQ(progress.size(), 10u);
    EXPECT_EQ(progress.front(), 10);
    EXPECT_EQ(progress.back(), 102);
}

TEST_F(Pop3Retrieve, EmptyMessageAndProgressLeftFromBefore)
{
    // An announced size of 0 still ends with one report of 100, because Progress differs from 100.
    fake->Serve("+OK 1 0\r\n").Serve("+OK\r\n.\r\n");
    ASSERT_TRUE(pop->Retrieve(1, msg));
    EXPECT_THAT(msg.Text, IsEmpty());
    EXPECT_THAT(progress, ElementsAre(100));  // Progress was 0 from before
    EXPECT_EQ(msg.Size, 0);

    // Progress reached 120 in this one; the next empty message fires nothing.
    fake->Serve("+OK 1 10\r\n").Serve("+OK\r\n").Serve("a\r\n.\r\n");
    ASSERT_TRUE(pop->Retrieve(1, msg));
    progress.clear();
    fake->Serve("+OK 1 0\r\n").Serve("+OK\r\n.\r\n");
    ASSERT_TRUE(pop->Retrieve(1, msg));
    EXPECT_THAT(progress, IsEmpty());
}

TEST_F(Pop3Retrieve, AnnouncedSizeZeroGivesOnlyTheFinalHundred)
{
    fake->Serve("+OK 1 0\r\n").Serve("+OK\r\n").Serve(kHeader).Serve("body\r\n.\r\n");
    ASSERT_TRUE(pop->Retrieve(1, msg));
    EXPECT_THAT(progress, ElementsAre(100));
    // With nothing announced there is no ratio, so Progress itself is never set; only the closing
    // event reports 100.
    EXPECT_EQ(pop->Progress, 0);
    EXPECT_THAT(msg.Text, ElementsAre("body"));
}

TEST_F(Pop3Retrieve, ListRefusedOrWithoutSizeMeansOneHundred)
{
    // A refused LIST and a LIST with no size or no fields all let RETR go ahead without an error
    // event, and msg.Size ends up 100 in each case.
    for (const char* list : {"-ERR no such message\r\n", "+OK 1\r\n", "+OK\r\n"}) {
        SCOPED_TRACE(list);
        fake->Serve(list).Serve("+OK\r\n" + kHeader + "x\r\n.\r\n");
        ASSERT_TRUE(pop->Retrieve(1, msg));
        EXPECT_EQ(msg.Size, 100);
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(Pop3Retrieve, RefusedRetrieveClosesAndKeepsClearedFields)
{
    msg.Text = {"old"};
    msg.From = "old@example.org";
    msg.Subject = "old subject";
    fake->Serve("+OK 1 100\r\n").Serve("-ERR no such message\r\n");
    EXPECT_FALSE(pop->Retrieve(1, msg));
    EXPECT_THAT(errors, ElementsAre(2004));
    EXPECT_FALSE(pop->Connected);
    EXPECT_THAT(msg.Text, IsEmpty());
    EXPECT_EQ(msg.From, "");
    // The refusal comes after Text and From are cleared but before Subject is parsed, so Subject
    // keeps its old value.
    EXPECT_EQ(msg.Subject, "old subject");
    EXPECT_THAT(events, ElementsAre("before 1"));
    // After the refusal the client is closed, and a further Retrieve throws instead of sending
    // anything.
    EXPECT_THROW(pop->Retrieve(1, msg), MailUsageError);
}

TEST_F(Pop3Retrieve, CancelEndsQuietlyAndKeepsTheConnection)
{
    int receives = 0;
    // The third receive is RETR's data that follows the LIST reply and the status line, so
    // cancelling there leaves most lines unread.
    pop->OnReceiveTextFromSocket = [&](MailConnection&, const std::string&) {
        if (++receives == 3)
            pop->Canceled = true;
    };
    fake->Serve("+OK 1 1000\r\n").Serve("+OK\r\n");
    for (int i = 0; i < 10; ++i)
        fake->Serve("line\r\n");
    EXPECT_FALSE(pop->Retrieve(1, msg));
    EXPECT_TRUE(pop->Connected);
    EXPECT_TRUE(errors.empty());
    EXPECT_THAT(events, ElementsAre("before 1"));
    // Unread lines stay queued because a cancel stops reading without closing or draining.
    EXPECT_GT(fake->Pending(), 0u);
}

TEST_F(Pop3Retrieve, LostConnectionMidMessageEndsWithoutSpinning)
{
    // Both ways of losing the peer are run: an explicit close and a silence that outlasts the 20
    // ms timeout.
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "closed");
        errors.clear();
        fake->Serve("+OK\r\n");
        pop->Connect();
        pop->TimeOut = 20;
        fake->Serve("+OK 1 5000\r\n").Serve("+OK\r\n").Serve(kHeader).Serve("part of it\r\n");
        if (silent)
            fake->ServeSilence();
        else
            fake->ServeClose();
        // This reply stays queued, which proves that nothing was read after the loss. The Connect
        // below then takes it as its greeting.
        fake->Serve("+OK next greeting\r\n");  // not read by this connection
        EXPECT_FALSE(pop->Retrieve(1, msg));
        EXPECT_THAT(errors, ElementsAre(silent ? ETIMEDOUT : ECONNRESET));
        EXPECT_FALSE(pop->Connected);
        EXPECT_TRUE(pop->Failed);
        EXPECT_EQ(fake->Pending(), 1u);
        fake->log.clear();
        // Nothing more happens on the closed client.
        EXPECT_THROW(pop->Retrieve(1, msg), MailUsageError);
        // The log stays empty, so the usage error is raised before anything is written to the
        // socket.
        EXPECT_THAT(fake->log, IsEmpty());
        pop->Connect();
        fake->Serve("+OK 1 1\r\n").Serve("+OK\r\n.\r\n");
        ASSERT_TRUE(pop->Retrieve(1, msg));
    }
}

TEST_F(Pop3Retrieve, MessagePastTheSizeCapEndsAsFailure)
{
    // Ten lines of 1002 bytes would pass 4096 after the fifth line, so reading has to stop before
    // the script runs out.
    pop->MaxMessageSize = 4096;
    fake->Serve("+OK 1 100\r\n").Serve("+OK\r\n");
    for (int i = 0; i < 10; ++i)
        fake->Serve(std::string(1000, 'z') + "\r\n");
    EXPECT_FALSE(pop->Retrieve(1, msg));
    EXPECT_THAT(errors, ElementsAre(EMSGSIZE));
    EXPECT_FALSE(pop->Connected);
    // Receives include the greeting, LIST and the status line; fewer than ten shows that the
    // client stopped reading once past the cap.
    EXPECT_LT(fake->receives, 10);
}

TEST_F(Pop3Retrieve, DataMustKeepAPace)
{
    // A fake clock: each chunk arrives `delay` after the client starts
    // waiting. TimeOut 60 s makes the pace window 60 s, asking 60 KiB of it.
    pop->ClockNow = [this] { return fake->Now(); };
    pop->TimeOut = 60000;
    struct Case {
        const char* name;
        std::chrono::milliseconds delay;
        std::size_t chunk, chunks;
        bool ok;
    };
    // At one byte per second or per minute the window brings far less than 60 KiB. At 64 KiB every
    // 655 ms, about 91 chunks arrive in each 60 s window.
    for (const Case& c : {Case{"1 byte a second", std::chrono::seconds(1), 1, 500, false},
                          Case{"1 byte a minute", std::chrono::seconds(60), 1, 50, false},
                          Case{"20 MB at 100 kB/s", std::chrono::milliseconds(655), 64 * 1024, 320, true}}) {
        SCOPED_TRACE(c.name);
        errors.clear();
        // The delay is zero while the greeting is read; it is set only after the whole reply is
        // scripted, so it also slows the LIST and status replies.
        fake->chunkDelay = std::chrono::milliseconds(0);
        fake->Serve("+OK\r\n");
        pop->Connect();
        fake->Serve("+OK 1 " + std::to_string(c.chunk * c.chunks) + "\r\n").Serve("+OK\r\n" + kHeader);
        std::string line(c.chunk, 'x');
        // For chunks larger than two bytes, each chunk ends in CRLF and so adds exactly one text
        // line, which is what the success branch counts. One-byte chunks never end a line.
        if (c.chunk > 2)
            line.replace(c.chunk - 2, 2, "\r\n");
        for (std::size_t i = 0; i < c.chunks; ++i)
            fake->Serve(line);
        fake->Serve(".\r\n");
        fake->chunkDelay = c.delay;
        auto start = fake->Now();
        bool ok = pop->Retrieve(1, msg);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(msg.Text.size(), c.chunks);
        } else {
            EXPECT_THAT(errors, ElementsAre(ETIMEDOUT));
            EXPECT_EQ(pop->LastReplyText, "Transfer too slow.");
            // Dropped after one window and at most one more wait.
            EXPECT_LE(fake->Now() - start, std::chrono::seconds(60 + 60 + 60));
        }
        // The failing cases leave most of their script unread; it is dropped so the next case
        // starts with an empty script.
        fake->DropScript();
    }
}

TEST_F(Pop3Retrieve, UidlFetchedWhenAsked)
{
    pop->GetUIDLsOnRetrieve = true;
    // The UIDL reply is queued after the message, so the client has to send UIDL only after RETR
    // has finished.
    fake->Serve("+OK 2 10\r\n").Serve("+OK\r\n.\r\n").Serve("+OK 2 uid-42\r\n");
    ASSERT_TRUE(pop->Retrieve(2, msg));
    EXPECT_EQ(msg.UIDL, "uid-42");
    EXPECT_THAT(fake->Commands(), ElementsAre("LIST 2\r\n", "RETR 2\r\n", "UIDL 2\r\n"));
}

}  // namespace
