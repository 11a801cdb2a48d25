// TOrnPOP against the scripted socket: exact client bytes, reply parsing,
// error codes and state after every refused step, lost connections.
#include "FakeSocket.h"
#include "Pop3Conversation.h"
#include "mail/OrnPOP3.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>

using ::testing::ElementsAre;
using mirla::test::pop3::kGreeting;
using mirla::test::pop3::LogIn;

namespace {

// One OnError call as the tests record it. Equality compares both the code and the exact text, so
// ElementsAre checks the message word for word. PrintTo makes gtest print a failed value as "code
// 'text'" rather than raw bytes.
struct ErrorSeen {
    int code;
    std::string msg;
    bool operator==(const ErrorSeen& o) const { return code == o.code && msg == o.msg; }
    friend void PrintTo(const ErrorSeen& e, std::ostream* os) { *os << e.code << " '" << e.msg << "'"; }
};

// Each test gets a fresh ScriptedClient whose pop talks only to fake. The constructor routes the
// four events into the vectors and the counter below, so a test can compare what the client
// reported with the bytes the fake socket logged. Tests that loop reuse one fixture, so they clear
// errors and the log themselves between runs.
class Pop3Transcript : public ::testing::Test {
protected:
    Pop3Transcript()
    {
        pop->Host = "127.0.0.1";
        pop->TimeOut = 100;  // an unscripted read fails fast
        pop->UserId = "bob";
        pop->UserPasswd = "s3cret";
        // Each OnError call is appended in order. Nothing here clears the vector, which is why
        // looping tests call errors.clear() at the top of every run.
        pop->OnError = [this](MailConnection&, int code, const std::string& msg) { errors.push_back({code, msg}); };
        // shown holds the text handed to OnSendTextToSocket, while fake->sent holds what was
        // actually written. PasswordNeverReachesTheSendEvent relies on the two differing for PASS.
        pop->OnSendTextToSocket = [this](MailConnection&, const std::string& s) { shown.push_back(s); };
        pop->OnReceiveTextFromSocket = [this](MailConnection&, const std::string& s) { received.push_back(s); };
        pop->OnDisconnect = [this](MailConnection&) { ++disconnects; };
    }

    // Connected and logged in, the transcript so far forgotten.
    void Session()
    {
        // This scripts the replies a successful connect and login need. Only log, shown and
        // received are cleared afterwards. fake->sent and fake->receives keep the login, which is
        // why later tests expect a "USER bob\r\nPASS s3cret\r\n" prefix in sent and three receives
        // after Quit.
        LogIn(*fake, kGreeting, "+OK logged in\r\n");
        pop->Connect();
        // A fatal assertion in a helper only returns from Session. The calling test keeps running,
        // so a failed login shows up again as later failures in that test.
        ASSERT_TRUE(pop->Login());
        fake->log.clear();
        shown.clear();
        received.clear();
    }

    mirla::test::pop3::ScriptedClient client;
    // These alias members of client. They must stay declared after client, because members are
    // initialised in declaration order and both read client's fields.
    FakeSocket* fake = client.fake;
    std::unique_ptr<TOrnPOP>& pop = client.pop;
    std::vector<ErrorSeen> errors;
    std::vector<std::string> shown, received;
    // Counts OnDisconnect calls. Quit in FullCheckSessionSendsExactCommands and
    // QuitSendsQuitWithoutReading expects exactly one.
    int disconnects = 0;
};

// The five scripted replies answer, in order, the greeting, USER, PASS, STAT and LAST. NewCount 2
// is STAT's 5 minus LAST's 3. QUIT's reply is never read, so received has 5 entries. The open line
// shows port 110 when Port is unset. lastTimeOut 100 shows TimeOut is handed to the socket
// unchanged.
TEST_F(Pop3Transcript, FullCheckSessionSendsExactCommands)
{
    fake->Serve("+OK POP3 ready\r\n")
        .Serve("+OK\r\n")
        .Serve("+OK Logged in.\r\n")
        .Serve("+OK 5 12345\r\n")
        .Serve("+OK 3\r\n");
    pop->Connect();
    EXPECT_TRUE(pop->Connected);
    EXPECT_FALSE(pop->Failed);
    EXPECT_TRUE(pop->Login());
    const std::optional<TOrnPOP::TStat> stat = pop->Stat();
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->Count, 5u);
    EXPECT_EQ(stat->NewCount, 2);
    pop->Quit();
    EXPECT_FALSE(pop->Connected);
    EXPECT_EQ(fake->sent, "USER bob\r\nPASS s3cret\r\nSTAT\r\nLAST\r\nQUIT\r\n");
    EXPECT_THAT(fake->log, ElementsAre("open |127.0.0.1|110", "S: +OK POP3 ready\r\n", "C: USER bob\r\n",
                                       "S: +OK\r\n", "C: PASS s3cret\r\n", "S: +OK Logged in.\r\n",
                                       "C: STAT\r\n", "S: +OK 5 12345\r\n", "C: LAST\r\n", "S: +OK 3\r\n",
                                       "C: QUIT\r\n", "close"));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(received.size(), 5u);
    EXPECT_EQ(fake->lastTimeOut, 100u);
}

TEST_F(Pop3Transcript, PasswordNeverReachesTheSendEvent)
{
    LogIn(*fake, "+OK\r\n");
    pop->Connect();
    ASSERT_TRUE(pop->Login());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "USER bob\r\n");
    // rfind with start 0 is a prefix test: the shown line must begin with "PASS " while hiding the
    // password.
    EXPECT_EQ(shown[1].rfind("PASS ", 0), 0u);
    EXPECT_EQ(shown[1].find("s3cret"), std::string::npos);
    EXPECT_NE(fake->sent.find("PASS s3cret\r\n"), std::string::npos);
}

// A well-formed dotted IPv4 address is opened as an address, with the host left empty. Anything
// else is opened as a host name: an octet of 256, five parts, a name, or "::1". A port that is
// empty or not a number falls back to 110, so "abc" becomes 110 while "995" is kept.
TEST_F(Pop3Transcript, AddressAndPortSelection)
{
    struct Case {
        std::string host, port;
        std::string expectHost, expectAddress;
        int expectPort;
    };
    for (const Case& c : std::vector<Case>{{"10.0.0.1", "110", "", "10.0.0.1", 110},
                                           {"10.0.0.256", "110", "10.0.0.256", "", 110},
                                           {"mail.example", "995", "mail.example", "", 995},
                                           {"1.2.3.4.5", "abc", "1.2.3.4.5", "", 110},
                                           {"::1", "", "::1", "", 110}}) {
        SCOPED_TRACE(c.host + ":" + c.port);
        // Each run serves one greeting and ends with Quit, so the next Connect opens a fresh
        // connection on the new host and port.
        fake->Serve("+OK\r\n");
        pop->Host = c.host;
        pop->Port = c.port;
        pop->Connect();
        EXPECT_EQ(fake->openedHost, c.expectHost);
        EXPECT_EQ(fake->openedAddress, c.expectAddress);
        EXPECT_EQ(fake->openedPort, c.expectPort);
        pop->Quit();
    }
}

// The status is the first word of the line and the text is the rest with spaces trimmed at both
// ends. For example, "+OK   padded   " gives "padded". Only -ERR sets Failed.
// OnReceiveTextFromSocket gets the raw line including its CRLF.
TEST_F(Pop3Transcript, ReplyParsing)
{
    struct Case {
        std::string reply, status, text;
        bool failed;
    };
    for (const Case& c : std::vector<Case>{{"+OK 2 320\r\n", "+OK", "2 320", false},
                                           {"-ERR no such message\r\n", "-ERR", "no such message", true},
                                           {"+OK\r\n", "+OK", "", false},
                                           {"-ERR\r\n", "-ERR", "", true},
                                           {"+OK   padded   \r\n", "+OK", "padded", false}}) {
        SCOPED_TRACE(c.reply);
        fake->Serve(c.reply);
        pop->Connect();
        EXPECT_EQ(pop->LastReplyStatus, c.status);
        EXPECT_EQ(pop->LastReplyText, c.text);
        EXPECT_EQ(pop->Failed, c.failed);
        EXPECT_EQ(received.back(), c.reply);
        pop->Quit();
    }
    // A refused greeting is only a flag: the connection stays, no event.
    EXPECT_TRUE(errors.empty());
}

// The status must be exactly "+OK" or "-ERR" at the very start of the line and matched by case.
// Lower case, a leading space, "+OKAY", an empty line and "+Ok" all count as protocol errors. Each
// one drops the connection, zeroes MailCount and raises EPROTO with this exact text.
TEST_F(Pop3Transcript, StatusNeitherOkNorErrIsAProtocolError)
{
    for (const char* reply : {"-err x\r\n", " -ERR\r\n", "+OKAY\r\n", "\r\n", "hello\r\n", "+Ok 5 0\r\n"}) {
        SCOPED_TRACE(reply);
        errors.clear();
        // Every run ends disconnected, so Session reconnects and logs in again each time.
        Session();
        fake->Serve(reply);
        EXPECT_EQ(pop->Stat(), std::nullopt);
        EXPECT_TRUE(pop->Failed);
        EXPECT_FALSE(pop->Connected);
        EXPECT_EQ(pop->MailCount(), 0u);
        EXPECT_THAT(errors, ElementsAre(ErrorSeen{EPROTO, "Unexpected reply from the server."}));
    }
}

TEST_F(Pop3Transcript, RepliesSplitAnywhereAreJoinedAndTheRestWaits)
{
    // STAT's reply cut at every byte: once taken as a whole reply, a tail
    // "20\r\n" answered LAST and three messages became "no mail".
    const std::string stat = "+OK 3 120\r\n";
    // cut runs 1 to 10 over the 11-byte reply, so neither piece is empty. For cut 7 the pieces are
    // "+OK 3 1" and "20\r\n". The client must keep reading until CRLF and report one line:
    // received shows the whole reply once, and NewCount is 3 minus LAST's 1.
    for (std::size_t cut = 1; cut < stat.size(); ++cut) {
        SCOPED_TRACE(cut);
        Session();
        fake->Serve(stat.substr(0, cut)).Serve(stat.substr(cut)).Serve("+OK 1\r\n");
        const std::optional<TOrnPOP::TStat> counted = pop->Stat();
        EXPECT_FALSE(pop->Failed);
        ASSERT_TRUE(counted);
        EXPECT_EQ(counted->Count, 3u);
        EXPECT_EQ(counted->NewCount, 2);
        EXPECT_THAT(received, ElementsAre(stat, "+OK 1\r\n"));
        pop->Quit();
    }
    EXPECT_TRUE(errors.empty());
}

// Each chunk is 4100 bytes with no CRLF. fake->receives still counts Session's three reads, so
// under 23 means at most 19 chunks, about 78 KB, are read before EMSGSIZE ends the wait. The other
// 81 or more are never taken.
TEST_F(Pop3Transcript, OverlongStatusLineFailsWithoutFillingMemory)
{
    Session();
    for (int i = 0; i < 100; ++i)
        fake->Serve("+OK " + std::string(4096, 'x'));
    EXPECT_EQ(pop->Stat(), std::nullopt);
    EXPECT_TRUE(pop->Failed);
    EXPECT_THAT(errors, ElementsAre(ErrorSeen{EMSGSIZE, "Reply line too long."}));
    EXPECT_LT(fake->receives, 3 + 20);
}

// The greeting is accepted even with the other replies buffered behind it. The mismatch is caught
// when Login is about to send USER and finds a reply already waiting, so neither USER nor PASS is
// answered by stale bytes.
TEST_F(Pop3Transcript, RepliesSentBeforeTheirCommandFailTheStep)
{
    // A server that answers everything up front and reads nothing must not
    // produce a login and a count.
    fake->Serve("+OK ready\r\n+OK\r\n+OK in\r\n+OK 3 0\r\n+OK 0\r\n");
    pop->Connect();
    EXPECT_FALSE(pop->Failed);
    EXPECT_FALSE(pop->Login());
    EXPECT_TRUE(pop->Failed);
    EXPECT_THAT(errors, ElementsAre(ErrorSeen{EPROTO, "Reply before the command was sent."}));
}

// A count must be unsigned decimal in 0 to 4294967295. A sign, 4294967296, a word or a missing
// count fails with EPROTO, leaving MailCount 0. A count in parentheses is read as the number. LAST
// above the count gives NewCount -1 without failing. A bad or empty LAST fails but keeps STAT's
// count of 5. 65536 shows counts do not wrap at 16 bits.
TEST_F(Pop3Transcript, CountsAreStrict32BitNumbers)
{
    struct Case {
        std::string stat, last;
        bool failed;
        std::uint32_t count;
        // The field is 64-bit so one column can hold both -1 and 4294967295.
        std::int64_t fresh;
    };
    for (const Case& c : std::vector<Case>{{"+OK 65536 0", "+OK 0", false, 65536, 65536},
                                           {"+OK 70000 1", "+OK 70001", false, 70000, -1},
                                           {"+OK 4294967295 0", "+OK 0", false, 4294967295u, 4294967295},
                                           {"+OK (7) 0", "+OK 2", false, 7, 5},
                                           {"+OK -1 0", "", true, 0, 0},
                                           {"+OK +5 0", "", true, 0, 0},
                                           {"+OK 4294967296 0", "", true, 0, 0},
                                           {"+OK abc", "", true, 0, 0},
                                           {"+OK", "", true, 0, 0},
                                           {"+OK 5 0", "+OK -1", true, 5, 0},
                                           {"+OK 5 0", "+OK", true, 5, 0}}) {
        SCOPED_TRACE(c.stat + " / " + c.last);
        errors.clear();
        Session();
        fake->Serve(c.stat + "\r\n");
        // An empty last column means STAT's reply already fails, so LAST is never sent and nothing
        // is scripted for it.
        if (!c.last.empty())
            fake->Serve(c.last + "\r\n");
        const std::optional<TOrnPOP::TStat> stat = pop->Stat();
        EXPECT_EQ(pop->Failed, c.failed);
        EXPECT_EQ(stat.has_value(), !c.failed);
        // MailCount is checked even when the step fails, showing that a bad LAST keeps the count
        // STAT set.
        EXPECT_EQ(pop->MailCount(), c.count);
        if (stat) {
            EXPECT_EQ(stat->Count, c.count);
            EXPECT_EQ(stat->NewCount, c.fresh);
        }
        EXPECT_EQ(errors.size(), c.failed ? 1u : 0u);
        if (c.failed) {
            EXPECT_EQ(errors[0].code, EPROTO);
        }
        pop->Quit();
    }
}

// Failed after Stat is what tells a caller whether the count can be used. A refused LAST leaves it
// usable and raises no event. A refused STAT raises code 2006. A close raises ECONNRESET and
// silence raises ETIMEDOUT, whether it happens at STAT or at LAST.
TEST_F(Pop3Transcript, FailedAfterStatTellsTheCountIsNotTrustworthy)
{
    struct Case {
        const char* name;
        std::function<void(FakeSocket&)> serve;
        bool failed;
        int error;  // 0: no event
    };
    std::vector<Case> cases = {
        {"LAST refused", [](FakeSocket& f) { f.Serve("+OK 4 0\r\n").Serve("-ERR unknown\r\n"); }, false, 0},
        {"STAT refused", [](FakeSocket& f) { f.Serve("-ERR locked\r\n"); }, true, 2006},
        {"lost at STAT", [](FakeSocket& f) { f.ServeClose(); }, true, ECONNRESET},
        {"lost at LAST", [](FakeSocket& f) { f.Serve("+OK 4 0\r\n").ServeClose(); }, true, ECONNRESET},
        {"silent at LAST", [](FakeSocket& f) { f.Serve("+OK 4 0\r\n").ServeSilence(); }, true, ETIMEDOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        Session();
        c.serve(*fake);
        EXPECT_EQ(pop->Stat().has_value(), !c.failed);
        EXPECT_EQ(pop->Failed, c.failed);
        ASSERT_EQ(errors.size(), c.error ? 1u : 0u);
        if (c.error) {
            EXPECT_EQ(errors[0].code, c.error);
        }
        pop->Quit();
    }
}

// ClockNow reads the fake clock, so the 55 s delays cost no real time. Without a deadline every
// reply fits its 60 s wait and the check succeeds. With a deadline at 120 s, the greeting arrives
// at 55 s and USER's reply at 110 s. PASS's reply would arrive at 165 s, so that wait is cut at
// 120 s and Login fails with ETIMEDOUT.
TEST_F(Pop3Transcript, DeadlineBoundsTheWholeCheck)
{
    // Each reply comes 55 s after the client starts waiting: inside every
    // 60 s wait, but a check of four replies would take almost four minutes.
    pop->ClockNow = [this] { return fake->Now(); };
    pop->TimeOut = 60000;
    fake->chunkDelay = std::chrono::seconds(55);
    for (bool bounded : {false, true}) {
        SCOPED_TRACE(bounded ? "deadline" : "no deadline");
        errors.clear();
        auto start = fake->Now();
        if (bounded)
            pop->SetDeadline(start + std::chrono::seconds(120));
        else
            pop->ClearDeadline();
        LogIn(*fake, "+OK\r\n").Serve("+OK 2 0\r\n").Serve("+OK 1\r\n");
        pop->Connect();
        bool ok = pop->Login();
        std::optional<TOrnPOP::TStat> stat;
        if (ok)
            stat = pop->Stat();
        if (bounded) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(pop->Failed);
            EXPECT_THAT(errors, ElementsAre(ErrorSeen{ETIMEDOUT, "No answer from the server in time."}));
            // Exactly 120 s shows the last wait ends at the deadline itself, not at the end of the
            // 60 s TimeOut.
            EXPECT_EQ(fake->Now() - start, std::chrono::seconds(120));
            // The next connection may not even start waiting.
            pop->Connect();
            // The deadline has already passed, so Connect fails without waiting at all and the
            // fake clock does not move.
            EXPECT_TRUE(pop->Failed);
            EXPECT_EQ(fake->Now() - start, std::chrono::seconds(120));
        } else {
            EXPECT_FALSE(pop->Failed);
            ASSERT_TRUE(stat);
            EXPECT_EQ(stat->Count, 2u);
            EXPECT_TRUE(errors.empty());
        }
    }
}

// Without TLS a refused greeting only sets Failed. The socket stays open and OnError is not
// called. Under StartTls the same reply closes the connection and raises an event.
TEST_F(Pop3Transcript, RefusedGreetingKeepsConnectionWithoutEvent)
{
    fake->Serve("-ERR busy\r\n");
    pop->Connect();
    EXPECT_TRUE(pop->Failed);
    EXPECT_TRUE(pop->Connected);
    EXPECT_TRUE(errors.empty());
}

// A refused open is reported only through Failed and Connected, with no OnError call, as with the
// SMTP client against an empty port.
TEST_F(Pop3Transcript, OpenFailureSetsFailedWithoutEvent)
{
    fake->failOpen = ECONNREFUSED;
    pop->Connect();
    EXPECT_TRUE(pop->Failed);
    EXPECT_FALSE(pop->Connected);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(pop->MailCount(), 0u);
}

// In the USER run the script is the greeting, then the refusal. In the PASS run USER's +OK comes
// between them. Either way the text after -ERR is reported with code 2001 and the socket is
// closed. The command count shows PASS is never sent once USER is refused. Each run reconnects
// because the failure disconnected.
TEST_F(Pop3Transcript, LoginRefusedAtEitherStep)
{
    for (bool atPass : {false, true}) {
        SCOPED_TRACE(atPass ? "PASS" : "USER");
        errors.clear();
        fake->log.clear();
        fake->Serve("+OK\r\n");
        if (atPass)
            fake->Serve("+OK\r\n");
        fake->Serve("-ERR [AUTH] Authentication failed.\r\n");
        pop->Connect();
        EXPECT_FALSE(pop->Login());
        EXPECT_FALSE(pop->Connected);
        EXPECT_TRUE(pop->Failed);
        EXPECT_THAT(errors, ElementsAre(ErrorSeen{2001, "[AUTH] Authentication failed."}));
        EXPECT_EQ(fake->Commands().size(), atPass ? 2u : 1u);
        EXPECT_EQ(fake->log.back(), "close");
    }
}

TEST_F(Pop3Transcript, NotConnectedMisuse)
{
    // The inner catch checks the message and then rethrows, so EXPECT_THROW still sees a
    // MailUsageError.
    EXPECT_THROW(
        {
            try {
                pop->Login();
            } catch (const MailUsageError& e) {
                EXPECT_STREQ(e.what(), "Invalid Op. Not connected.");
                throw;
            }
        },
        MailUsageError);
    // Delete throws like Login, while Stat and GetUIDL below only return empty results.
    EXPECT_THROW(pop->Delete(1), MailUsageError);
    // Stat and GetUIDL do not throw: nothing goes out, empty results that
    // Failed marks as not known.
    EXPECT_EQ(pop->Stat(), std::nullopt);
    EXPECT_EQ(pop->MailCount(), 0u);
    EXPECT_TRUE(pop->Failed);
    EXPECT_EQ(pop->GetUIDL(1), "");
    EXPECT_EQ(fake->sends, 0);
    EXPECT_TRUE(errors.empty());
    pop->Quit();  // nothing happens
    EXPECT_TRUE(fake->log.empty());
}

// A refused LAST gives NewCount nullopt, meaning unknown. This differs from the -1 that a LAST
// above the count yields. A refused STAT raises code 2006 and disconnects, and the command list
// shows LAST is not sent after it.
TEST_F(Pop3Transcript, StatAndLast)
{
    Session();
    fake->Serve("+OK 5 12345\r\n").Serve("-ERR unknown command\r\n");
    const std::optional<TOrnPOP::TStat> stat = pop->Stat();
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->Count, 5u);
    EXPECT_EQ(stat->NewCount, std::nullopt);
    EXPECT_FALSE(pop->Failed);    // LAST is optional: its -ERR leaves the count good
    EXPECT_TRUE(pop->Connected);  // ... and is silent
    EXPECT_TRUE(errors.empty());

    fake->Serve("-ERR mailbox locked\r\n");
    EXPECT_EQ(pop->Stat(), std::nullopt);
    EXPECT_THAT(errors, ElementsAre(ErrorSeen{2006, "mailbox locked"}));
    EXPECT_FALSE(pop->Connected);
    EXPECT_THAT(fake->Commands(), ElementsAre("STAT\r\n", "LAST\r\n", "STAT\r\n"));
}

// The first Stat sets MailCount to 3, and LAST's -ERR is tolerated. An accepted DELE lowers the
// count to 2 and fires OnDelete with the number. While Canceled is set, Delete(1) sends nothing,
// as the command list confirms, and changes nothing. A refused DELE raises code 2003, disconnects
// and keeps the count.
TEST_F(Pop3Transcript, DeleteAcceptedRefusedAndCanceled)
{
    std::vector<int> deleted;
    pop->OnDelete = [&](MailConnection&, std::uint32_t i) { deleted.push_back(int(i)); };
    Session();
    fake->Serve("+OK 3 300\r\n").Serve("-ERR\r\n");
    pop->Stat();
    fake->Serve("+OK Marked to be deleted.\r\n");
    pop->Delete(2);
    EXPECT_EQ(pop->MailCount(), 2u);
    EXPECT_THAT(deleted, ElementsAre(2));

    pop->Canceled = true;
    pop->Delete(1);
    EXPECT_EQ(pop->MailCount(), 2u);
    EXPECT_THAT(deleted, ElementsAre(2));
    pop->Canceled = false;

    fake->Serve("-ERR no such message\r\n");
    pop->Delete(65536);  // message numbers are 32-bit: no wrap to 0
    EXPECT_EQ(pop->MailCount(), 2u);
    EXPECT_THAT(errors, ElementsAre(ErrorSeen{2003, "no such message"}));
    EXPECT_FALSE(pop->Connected);
    EXPECT_THAT(fake->Commands(), ElementsAre("STAT\r\n", "LAST\r\n", "DELE 2\r\n", "DELE 65536\r\n"));
}

// The reply's second word is the id. When the reply has only one word after the status, that word
// is returned. A refusal returns "" and raises code 2006.
TEST_F(Pop3Transcript, Uidl)
{
    Session();
    fake->Serve("+OK 1 000000017c1b2a3f\r\n");
    EXPECT_EQ(pop->GetUIDL(1), "000000017c1b2a3f");
    fake->Serve("+OK whole\r\n");
    EXPECT_EQ(pop->GetUIDL(1), "whole");
    fake->Serve("-ERR no such message\r\n");
    EXPECT_EQ(pop->GetUIDL(9), "");
    EXPECT_THAT(errors, ElementsAre(ErrorSeen{2006, "no such message"}));
    EXPECT_THAT(fake->Commands(), ElementsAre("UIDL 1\r\n", "UIDL 1\r\n", "UIDL 9\r\n"));
}

// The check lists every id at once; a refusal keeps the session for the
// count, a listing that is not one ends it as a protocol error.
TEST_F(Pop3Transcript, UidlListing)
{
    using Ids = std::vector<std::string>;
    // A bare UIDL returns ids in listing order, and pieces split mid-line are joined, so "1 a"
    // plus "b\r\n" gives "ab". An empty listing is an empty vector, not nullopt. A refusal is
    // nullopt and the session stays. Numbers out of sequence, a missing id, a control byte or a
    // 256-byte id give EPROTO "Invalid UIDL listing." and end the connection.
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::optional<Ids> ids;
        bool failed;
    };
    const std::string bad = "Invalid UIDL listing.";
    const Case cases[] = {
        {"listed", {"+OK 2 messages\r\n1 000000017c1b2a3f\r\n2 x.y\r\n.\r\n"}, Ids{"000000017c1b2a3f", "x.y"}, false},
        {"split", {"+OK\r\n1 a", "b\r\n2 c\r", "\n.\r\n"}, Ids{"ab", "c"}, false},
        {"empty", {"+OK\r\n.\r\n"}, Ids{}, false},
        {"refused", {"-ERR unknown command\r\n"}, std::nullopt, false},
        {"out of order", {"+OK\r\n2 a\r\n1 b\r\n.\r\n"}, std::nullopt, true},
        {"no id", {"+OK\r\n1\r\n.\r\n"}, std::nullopt, true},
        {"control byte", {"+OK\r\n1 a\x01" "b\r\n.\r\n"}, std::nullopt, true},
        {"too long", {"+OK\r\n1 " + std::string(256, 'u') + "\r\n.\r\n"}, std::nullopt, true},
        {"lost", {"+OK\r\n1 a\r\n"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        Session();
        for (const std::string& r : c.replies)
            fake->Serve(r);
        // The close follows the partial listing, so the read fails before the terminating dot
        // line.
        if (std::string(c.name) == "lost")
            fake->ServeClose();
        EXPECT_EQ(pop->UidlList(), c.ids);
        // sent was not cleared by Session, so it holds the login, and this loop clears it at the
        // end of each run.
        EXPECT_EQ(fake->sent, "USER bob\r\nPASS s3cret\r\nUIDL\r\n");
        EXPECT_EQ(pop->Failed, c.failed);
        EXPECT_EQ(pop->Connected, !c.failed);
        EXPECT_EQ(errors.size(), c.failed ? 1u : 0u);
        // The lost case is left out because its error comes from the closed socket rather than the
        // listing check.
        if (c.failed && std::string(c.name) != "lost") {
            EXPECT_EQ(errors.at(0), (ErrorSeen{EPROTO, bad}));
        }
        // Every case, including the rejected ones, must leave no scripted reply unread.
        EXPECT_EQ(fake->Pending(), 0u);
        pop->Quit();
        fake->sent.clear();
    }
}

// The viewer confirms with a message's mark that a number still holds the
// message it showed: UIDL when the server has it, else size and Message-ID,
// and a refusal never ends the session.
TEST_F(Pop3Transcript, MarkOfAMessage)
{
    using Mark = TOrnPOP::TMessageMark;
    // The mark's fields are UIDL id, size and Message-ID. A known UIDL gives size 0 and an empty
    // Message-ID. When UIDL is refused, LIST 2 gives the size and TOP 2 0 the headers, where the
    // folded Message-ID is joined and trimmed. A missing Message-ID gives an empty string. A
    // refused LIST stops before TOP, and a refused LIST or TOP gives nullopt.
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::string commands;
        std::optional<Mark> mark;
    };
    const Case cases[] = {
        {"uidl", {"+OK 2 000000017c1b2a3f\r\n"}, "UIDL 2\r\n", Mark{"000000017c1b2a3f", 0, ""}},
        {"no uidl",
         {"-ERR unknown command\r\n", "+OK 2 1234\r\n",
          "+OK\r\nFrom: a@example.org\r\nMessage-ID:\r\n <x.1@example.org> \r\n..dot: y\r\n\r\n.\r\n"},
         "UIDL 2\r\nLIST 2\r\nTOP 2 0\r\n", Mark{"", 1234, "<x.1@example.org>"}},
        {"no message-id", {"-ERR\r\n", "+OK 2 77\r\n", "+OK\r\nSubject: s\r\n\r\n.\r\n"},
         "UIDL 2\r\nLIST 2\r\nTOP 2 0\r\n", Mark{"", 77, ""}},
        {"gone", {"-ERR no such message\r\n", "-ERR no such message\r\n"}, "UIDL 2\r\nLIST 2\r\n",
         std::nullopt},
        {"top refused", {"-ERR\r\n", "+OK 2 77\r\n", "-ERR\r\n"}, "UIDL 2\r\nLIST 2\r\nTOP 2 0\r\n",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session();
        for (const std::string& r : c.replies)
            fake->Serve(r);
        EXPECT_EQ(pop->MarkOf(2), c.mark);
        EXPECT_EQ(fake->sent, std::string("USER bob\r\nPASS s3cret\r\n") + c.commands);
        EXPECT_EQ(pop->Failed, !c.mark);
        EXPECT_TRUE(pop->Connected);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(fake->Pending(), 0u);
        pop->Quit();
        fake->sent.clear();
    }
}

// Each step gets the greeting plus readsBefore "+OK 1 1" replies, and then the loss. The greeting
// step's -1 serves nothing, so Connect itself meets the loss. Steps from stat on run straight
// after Connect without Login, because the fake answers whatever is sent. Every step must end
// disconnected and Failed, with exactly one ECONNRESET or ETIMEDOUT event.
TEST_F(Pop3Transcript, LostConnectionEndsEveryStepAsFailure)
{
    // One run per step: the server either closes or falls silent there.
    struct Step {
        const char* name;
        std::function<void(TOrnPOP&)> run;
        int readsBefore;  // replies served before the lost one, after the greeting
    };
    std::vector<Step> steps = {
        {"greeting", [](TOrnPOP&) {}, -1},
        {"user", [](TOrnPOP& p) { EXPECT_FALSE(p.Login()); }, 0},
        {"pass", [](TOrnPOP& p) { EXPECT_FALSE(p.Login()); }, 1},
        {"stat", [](TOrnPOP& p) { EXPECT_EQ(p.Stat(), std::nullopt); }, 0},
        {"last", [](TOrnPOP& p) { EXPECT_EQ(p.Stat(), std::nullopt); }, 1},
        {"dele", [](TOrnPOP& p) { p.Delete(1); }, 0},
        {"uidl", [](TOrnPOP& p) { EXPECT_EQ(p.GetUIDL(1), ""); }, 0},
        {"mark", [](TOrnPOP& p) { EXPECT_EQ(p.MarkOf(1), std::nullopt); }, 0},
    };
    for (bool silent : {false, true}) {
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.name) + (silent ? " silent" : " closed"));
            errors.clear();
            if (s.readsBefore >= 0)
                fake->Serve("+OK\r\n");
            for (int i = 0; i < s.readsBefore; ++i)
                fake->Serve("+OK 1 1\r\n");
            if (silent)
                fake->ServeSilence();
            else
                fake->ServeClose();
            // 50 ms keeps the silent runs short. The fixture persists, so the value stays for
            // every later run.
            pop->TimeOut = 50;
            pop->Connect();
            s.run(*pop);
            EXPECT_FALSE(pop->Connected);
            EXPECT_TRUE(pop->Failed);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].code, silent ? ETIMEDOUT : ECONNRESET);
            EXPECT_EQ(fake->Pending(), 0u);
            EXPECT_LE(fake->lastTimeOut, 50u);  // every wait within TimeOut
        }
    }
}

// An error from the socket reaches OnError first and is then thrown as SocketError. The connection
// is then down and Failed is set. The next Connect clears Failed.
TEST_F(Pop3Transcript, SocketErrorReportsThenThrows)
{
    Session();
    fake->ServeError(ECONNRESET);
    EXPECT_THROW(pop->Stat(), SocketError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, ECONNRESET);
    EXPECT_FALSE(pop->Connected);
    EXPECT_TRUE(pop->Failed);

    // A failing send: reported, then thrown; the next Connect starts clean.
    errors.clear();
    fake->Serve("+OK\r\n");
    pop->Connect();
    EXPECT_FALSE(pop->Failed);
    // failSendFrom one past the current send count makes the next write, USER, fail. The test
    // expects code 32 from that.
    fake->failSendFrom = fake->sends + 1;
    EXPECT_THROW(pop->Login(), SocketError);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 32);
}

// A CR LF inside UserId is refused with MailUsageError before any byte is written. Only Connect's
// read happened, so sends stays 0.
TEST_F(Pop3Transcript, LineBreakInsideAnArgumentIsRefused)
{
    fake->Serve("+OK\r\n");
    pop->Connect();
    pop->UserId = "bob\r\nDELE 1";
    EXPECT_THROW(pop->Login(), MailUsageError);
    EXPECT_EQ(fake->sends, 0);
}

// Quit writes QUIT and closes without waiting for a reply. receives stays at Session's three
// reads: greeting, USER and PASS.
TEST_F(Pop3Transcript, QuitSendsQuitWithoutReading)
{
    Session();
    pop->Quit();
    EXPECT_THAT(fake->log, ElementsAre("C: QUIT\r\n", "close"));
    EXPECT_EQ(fake->receives, 3);
    EXPECT_EQ(disconnects, 1);
}

// With Tls the handshake runs right after open, before the greeting is read, and gets the host and
// PinnedSha256. The port stays 110 when Port is unset.
TEST_F(Pop3Transcript, ImplicitTlsStartsBeforeAnyByteIsRead)
{
    pop->Security = TOrnPOP::TSecurity::Tls;
    pop->PinnedSha256 = "AB:CD";
    LogIn(*fake, kGreeting, "+OK in\r\n");
    pop->Connect();
    ASSERT_FALSE(pop->Failed);
    EXPECT_TRUE(pop->Login());
    EXPECT_THAT(fake->log, ElementsAre("open |127.0.0.1|110", "tls 127.0.0.1 AB:CD", "S: +OK ready\r\n",
                                       "C: USER bob\r\n", "S: +OK\r\n", "C: PASS s3cret\r\n", "S: +OK in\r\n"));
    EXPECT_TRUE(errors.empty());
}

// With StartTls the greeting and STLS exchange run in plain text. The handshake follows STLS's +OK
// and gets an empty pin, hence the trailing space. USER and PASS go out only after it.
TEST_F(Pop3Transcript, StlsUpgradesAfterTheGreeting)
{
    pop->Security = TOrnPOP::TSecurity::StartTls;
    fake->Serve("+OK ready\r\n").Serve("+OK begin TLS\r\n").Serve("+OK\r\n").Serve("+OK in\r\n");
    pop->Connect();
    ASSERT_FALSE(pop->Failed);
    EXPECT_TRUE(pop->Login());
    EXPECT_THAT(fake->log, ElementsAre("open |127.0.0.1|110", "S: +OK ready\r\n", "C: STLS\r\n",
                                       "S: +OK begin TLS\r\n", "tls 127.0.0.1 ", "C: USER bob\r\n", "S: +OK\r\n",
                                       "C: PASS s3cret\r\n", "S: +OK in\r\n"));
    EXPECT_TRUE(errors.empty());
}

// Once TLS is asked for, every way the upgrade can go wrong ends the
// connection with a reason, and the login never goes out.
TEST_F(Pop3Transcript, FailedUpgradeNeverSendsTheLogin)
{
    // DropScript clears anything left from the previous run. tlsResult decides whether the
    // handshake succeeds. "plain text injected" serves a second reply in the same chunk as STLS's
    // +OK, so bytes are already waiting before the handshake. Every case must close the socket,
    // send neither USER nor PASS, and put the error text in LastReplyText.
    struct Case {
        const char* name;
        TOrnPOP::TSecurity security;
        std::vector<std::string> script;
        bool handshakeFails;
        std::string reason;  // part of the OnError text
    };
    const auto Tls = TOrnPOP::TSecurity::Tls;
    const auto StartTls = TOrnPOP::TSecurity::StartTls;
    for (const Case& c : std::vector<Case>{
             {"handshake fails", Tls, {"+OK\r\n"}, true, "TLS failed: certificate not trusted"},
             {"STLS refused", StartTls, {"+OK\r\n", "-ERR not offered\r\n"}, false, "STLS refused: not offered"},
             {"greeting refused", StartTls, {"-ERR busy\r\n"}, false, "busy"},
             {"STLS handshake fails", StartTls, {"+OK\r\n", "+OK\r\n"}, true, "TLS failed: certificate not trusted"},
             {"plain text injected", StartTls, {"+OK\r\n", "+OK\r\n+OK injected\r\n"}, false, "Plain text"},
             {"no STLS reply", StartTls, {"+OK\r\n"}, false, ""}}) {
        SCOPED_TRACE(c.name);
        fake->DropScript();
        fake->log.clear();
        fake->sent.clear();
        errors.clear();
        fake->tlsResult = !c.handshakeFails;
        pop->Security = c.security;
        for (const std::string& chunk : c.script)
            fake->Serve(chunk);
        pop->Connect();
        EXPECT_TRUE(pop->Failed);
        EXPECT_FALSE(pop->Connected);
        ASSERT_EQ(errors.size(), 1u);
        // find of an empty reason returns 0, so the "no STLS reply" case only checks that one
        // event was raised.
        EXPECT_NE(errors[0].msg.find(c.reason), std::string::npos) << errors[0].msg;
        EXPECT_EQ(pop->LastReplyText, errors[0].msg);
        EXPECT_EQ(fake->sent.find("USER"), std::string::npos);
        EXPECT_EQ(fake->sent.find("PASS"), std::string::npos);
        EXPECT_EQ(fake->log.back(), "close");
    }
}

// Security is changed after a plain Connect. Login sees that TLS was asked for but is not active,
// sends nothing, disconnects and raises one event.
TEST_F(Pop3Transcript, LoginRefusesWhenTlsWasAskedForButIsNotUp)
{
    fake->Serve("+OK\r\n");
    pop->Connect();
    pop->Security = TOrnPOP::TSecurity::StartTls;
    EXPECT_FALSE(pop->Login());
    EXPECT_TRUE(fake->sent.empty());
    EXPECT_FALSE(pop->Connected);
    EXPECT_EQ(errors.size(), 1u);
}

// Only None, Tls and StartTls are taken, matched without regard to case and after trimming outer
// spaces, and an empty string means None. Every other entry in the loop gives nullopt.
TEST(Pop3Security, ParseTakesKnownNamesInAnyCaseOnly)
{
    using S = TOrnPOP::TSecurity;
    EXPECT_EQ(TOrnPOP::ParseSecurity(""), S::None);
    EXPECT_EQ(TOrnPOP::ParseSecurity("None"), S::None);
    EXPECT_EQ(TOrnPOP::ParseSecurity(" TLS "), S::Tls);
    EXPECT_EQ(TOrnPOP::ParseSecurity("StartTLS"), S::StartTls);
    for (const char* bad : {"ssl", "tls1.2", "start tls", "yes", "t\xc4\xb1s"})
        EXPECT_EQ(TOrnPOP::ParseSecurity(bad), std::nullopt) << bad;
}

// GetNumberWord takes the word at a 1-based index, with CR LF also separating words, and strips
// enclosing brackets such as "(12345)" or "{88}". A missing word, a word that is not a number, or
// a value beyond int range returns def. Unlike STAT counts, a leading minus is accepted, so "-4"
// gives -4.
TEST(Pop3NumberWord, Table)
{
    struct Case {
        std::string text;
        int index, def, expect;
    };
    for (const Case& c : std::vector<Case>{{"5 (12345)", 2, 100, 12345},
                                           {"", 1, 0, 0},
                                           {"5 12345", 1, 0, 5},
                                           {"  7   {88}  ", 2, 0, 88},
                                           {"3", 2, 100, 100},
                                           {"3 abc", 2, 100, 100},
                                           {"1\r\n2", 2, 0, 2},
                                           {"-4 x", 1, 0, -4},
                                           {"99999999999 x", 1, 7, 7}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TOrnPOP::GetNumberWord(c.text, c.index, c.def), c.expect);
    }
}

}  // namespace
