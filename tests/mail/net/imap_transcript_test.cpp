// TOrnIMAP against the scripted socket: the exact bytes each operation
// sends for each set of capabilities, what OnSendTextToSocket shows of a
// password, and what the replies leave in the client's state.
#include "FakeSocket.h"
#include "mail/OrnIMAP.h"
#include "mail/OrnMsg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>

using ::testing::ElementsAre;

namespace {

// The client sits on a FakeSocket. Each test queues replies with Serve, then checks the bytes
// sent, the text shown and the errors reported.
class ImapTranscript : public ::testing::Test {
protected:
    ImapTranscript()
    {
        // `fake` points into the socket that `imap` owns, so it is valid only while `imap` lives.
        auto socket = std::make_unique<FakeSocket>();
        fake = socket.get();
        imap = std::make_unique<TOrnIMAP>(std::move(socket));
        imap->Host = "127.0.0.1";
        imap->TimeOut = 100;
        // Timeouts follow the fake's clock, not the wall clock, so waits cost no real time.
        imap->ClockNow = [this] { return fake->Now(); };
        imap->UserId = "bob";
        imap->UserPasswd = "s3cret";
        imap->OnError = [this](MailConnection&, int code, const std::string& msg) {
            errors.push_back(std::to_string(code) + " " + msg);
        };
        // `shown` gets what the client shows of its output, with secrets masked, while
        // `fake->sent` keeps the real bytes.
        imap->OnSendTextToSocket = [this](MailConnection&, const std::string& s) { shown += s; };
    }

    // Connected with these capabilities (from the greeting), the bytes so
    // far forgotten.
    void Greeted(const std::string& caps)
    {
        // Empty `caps` gives "[CAPABILITY IMAP4rev1]" with no trailing space.
        fake->Serve("* OK [CAPABILITY IMAP4rev1" + (caps.empty() ? "" : " " + caps) + "] ready\r\n");
        imap->Connect();
        ASSERT_TRUE(imap->Connected);
        // Clearing both makes a test's expectations start at the first command after the greeting.
        fake->sent.clear();
        shown.clear();
    }

    // Greeted, with INBOX selected read-write (UIDVALIDITY 9, UIDNEXT 20).
    void Selected(const std::string& caps)
    {
        Greeted(caps);
        // Greeted sends nothing, so SELECT takes tag a1 and later commands start at a2.
        fake->Serve("* 3 EXISTS\r\n* OK [UIDVALIDITY 9] v\r\n* OK [UIDNEXT 20] n\r\na1 OK [READ-WRITE] done\r\n");
        ASSERT_TRUE(imap->Select("INBOX", false));
        fake->sent.clear();
        shown.clear();
    }

    FakeSocket* fake = nullptr;
    std::unique_ptr<TOrnIMAP> imap;
    std::vector<std::string> errors;
    std::string shown;
};

TEST_F(ImapTranscript, LoginPicksTheMechanismAndHidesThePassword)
{
    struct Case {
        std::string caps, user, password;
        std::vector<std::string> replies;
        std::string sent, shown;
    };
    // With SASL-IR the initial response rides on the AUTHENTICATE line. Without it, the client
    // waits for "+ " and sends the response on a line of its own. The shown copy replaces the
    // response with eight asterisks. The 3-byte 8-bit password goes as {3} after "+ go", while
    // LITERAL+ sends {3+} at once with one reply fewer. In the shown copy the password's size
    // becomes {*} or {*+}, but the user's literal is left as is.
    const std::vector<Case> cases = {
        {"AUTH=PLAIN SASL-IR", "bob", "s3cret", {"a1 OK [CAPABILITY IMAP4rev1 IDLE] in\r\n"},
         "a1 AUTHENTICATE PLAIN AGJvYgBzM2NyZXQ=\r\n", "a1 AUTHENTICATE PLAIN ********\r\n"},
        {"AUTH=PLAIN", "bob", "s3cret", {"+ \r\n", "a1 OK [CAPABILITY IMAP4rev1] in\r\n"},
         "a1 AUTHENTICATE PLAIN\r\nAGJvYgBzM2NyZXQ=\r\n", "a1 AUTHENTICATE PLAIN\r\n********\r\n"},
        // No capabilities with the answer: asked for, as IDLE may come only now.
        {"", "bob", "s3cret", {"a1 OK in\r\n", "* CAPABILITY IMAP4rev1 IDLE\r\na2 OK\r\n"},
         "a1 LOGIN \"bob\" \"s3cret\"\r\na2 CAPABILITY\r\n", "a1 LOGIN \"bob\" ********\r\na2 CAPABILITY\r\n"},
        {"", "b\"o\\b", "p w\"", {"a1 OK [CAPABILITY IMAP4rev1] in\r\n"},
         "a1 LOGIN \"b\\\"o\\\\b\" \"p w\\\"\"\r\n", "a1 LOGIN \"b\\\"o\\\\b\" ********\r\n"},
        // 8-bit goes as a literal, after the server's "+" or at once with LITERAL+.
        {"", "bob", "p\xc3\xa4", {"+ go\r\n", "a1 OK [CAPABILITY IMAP4rev1] in\r\n"},
         "a1 LOGIN \"bob\" {3}\r\np\xc3\xa4\r\n", "a1 LOGIN \"bob\" {*}\r\n********\r\n"},
        {"LITERAL+", "b\xc3\xb6", "p\xc3\xa4", {"a1 OK [CAPABILITY IMAP4rev1] in\r\n"},
         "a1 LOGIN {3+}\r\nb\xc3\xb6 {3+}\r\np\xc3\xa4\r\n", "a1 LOGIN {3+}\r\nb\xc3\xb6 {*+}\r\n********\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        // Greeted reconnects for each case, and tags restart at a1 on every new connection.
        Greeted(c.caps);
        imap->UserId = c.user;
        imap->UserPasswd = c.password;
        for (const std::string& r : c.replies)
            fake->Serve(r);
        EXPECT_TRUE(imap->Login());
        EXPECT_EQ(fake->sent, c.sent);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(imap->Has("IMAP4REV1"));
        // No queued reply may be left over: every one was consumed.
        EXPECT_EQ(fake->Pending(), 0u);
        // Logging out ends the connection, so the next case's Greeted starts fresh.
        imap->Logout();
    }
    EXPECT_THAT(errors, ElementsAre());
}

TEST_F(ImapTranscript, GreetingDecidesWhatFollows)
{
    struct Case {
        std::string greeting;
        std::vector<std::string> more;
        bool loggedIn;
        std::string sent, error;
    };
    // After PREAUTH, Login succeeds with nothing sent. After a plain OK the order is a1
    // CAPABILITY, then a2 AUTHENTICATE, then a3 CAPABILITY, because a2's OK carried no
    // capabilities. BYE, a tagged line or a continuation as the greeting leaves no connection.
    const std::vector<Case> cases = {
        // Logged in already: nothing to send.
        {"* PREAUTH [CAPABILITY IMAP4rev1 IDLE] as bob\r\n", {}, true, "", ""},
        // Without capabilities in the greeting they are asked for.
        {"* OK ready\r\n", {"* CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR\r\na1 OK\r\n", "a2 OK in\r\n", "* CAPABILITY IMAP4rev1\r\na3 OK\r\n"},
         true, "a1 CAPABILITY\r\na2 AUTHENTICATE PLAIN AGJvYgBzM2NyZXQ=\r\na3 CAPABILITY\r\n", ""},
        {"* BYE Too many connections\r\n", {}, false, "", "104 The server ended the session: Too many connections"},
        {"a1 OK hello\r\n", {}, false, "", "71 Unexpected greeting."},
        {"+ hello\r\n", {}, false, "", "71 Unexpected greeting."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.greeting);
        errors.clear();
        fake->sent.clear();
        fake->Serve(c.greeting);
        for (const std::string& m : c.more)
            fake->Serve(m);
        imap->Connect();
        // Login runs only when the greeting left a connection.
        if (imap->Connected)
            EXPECT_EQ(imap->Login(), c.loggedIn);
        // `loggedIn` also serves as the expected connection state after the case.
        EXPECT_EQ(imap->Connected, c.loggedIn);
        EXPECT_EQ(fake->sent, c.sent);
        EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        imap->Logout();
        // Replies left over from a case are dropped, so they cannot answer the next case.
        fake->DropScript();
    }
}

TEST_F(ImapTranscript, RefusedLoginFailsWithTheServersWords)
{
    Greeted("AUTH=PLAIN SASL-IR");
    fake->Serve("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
    EXPECT_FALSE(imap->Login());
    EXPECT_TRUE(imap->Failed);
    // A refused login closes the connection as well as setting Failed.
    EXPECT_FALSE(imap->Connected);
    EXPECT_EQ(imap->LastReplyStatus, "NO [AUTHENTICATIONFAILED] Authentication failed.");
    // The client's code 3001 comes with the server's own text.
    EXPECT_THAT(errors, ElementsAre("3001 Authentication failed."));
}

TEST_F(ImapTranscript, NothingSecretGoesOutWithoutTheTlsAskedFor)
{
    struct Case {
        std::string greeting;
        std::vector<std::string> replies;
        bool tlsWorks;
        std::string sent, error;
    };
    // Five cases: LOGINDISABLED with no STARTTLS on offer fails before any byte goes out; a NO to
    // STARTTLS; a failed handshake; clear bytes trailing the OK; and PREAUTH, which leaves no
    // moment for STARTTLS.
    const std::vector<Case> cases = {
        {"* OK [CAPABILITY IMAP4rev1 LOGINDISABLED] hi\r\n", {}, true, "",
         "3001 The server offers no STARTTLS."},
        {"* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n", {"a1 NO not now\r\n"}, true, "a1 STARTTLS\r\n",
         "3001 STARTTLS refused: not now"},
        {"* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n", {"a1 OK go\r\n"}, false, "a1 STARTTLS\r\n",
         "111 TLS failed: certificate not trusted"},
        // Bytes after the OK were sent in clear: they must not pass for
        // protected replies.
        {"* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n", {"a1 OK go\r\n* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n"},
         true, "a1 STARTTLS\r\n", "71 Plain text after the STARTTLS reply."},
        {"* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] in\r\n", {}, true, "",
         "3001 STARTTLS is impossible after PREAUTH."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        errors.clear();
        fake->sent.clear();
        // Decides whether the fake's TLS handshake succeeds.
        fake->tlsResult = c.tlsWorks;
        imap->Security = MailConnection::TSecurity::StartTls;
        fake->Serve(c.greeting);
        for (const std::string& r : c.replies)
            fake->Serve(r);
        imap->Connect();
        EXPECT_TRUE(imap->Failed);
        EXPECT_FALSE(imap->Connected);
        // Connect failed, so calling Login is misuse: it throws instead of sending anything.
        EXPECT_THROW(imap->Login(), MailUsageError);
        EXPECT_EQ(fake->sent, c.sent);
        EXPECT_THAT(errors, ElementsAre(c.error));
        // Every failure except the protocol error (code 71) is marked as a TLS failure.
        EXPECT_TRUE(imap->LastFailure().tls || c.error.rfind("71 ", 0) == 0);
        fake->DropScript();
    }
}

TEST_F(ImapTranscript, StartTlsUpgradesThenAsksTheCapabilitiesAgain)
{
    imap->Security = MailConnection::TSecurity::StartTls;
    // Serve returns the fake, so replies chain. They answer, in turn, the greeting, STARTTLS, the
    // second CAPABILITY and AUTHENTICATE.
    fake->Serve("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] hi\r\n")
        .Serve("a1 OK begin\r\n")
        .Serve("* CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR\r\na2 OK\r\n")
        .Serve("a3 OK [CAPABILITY IMAP4rev1 IDLE] in\r\n");
    imap->Connect();
    // Capabilities from before the upgrade are dropped. Those asked for afterwards no longer
    // include LOGINDISABLED.
    EXPECT_FALSE(imap->Has("LOGINDISABLED"));
    EXPECT_TRUE(imap->Login());
    // CAPABILITY goes out again after the upgrade. The SASL-IR in its answer lets AUTHENTICATE
    // carry the response on the same line.
    EXPECT_EQ(fake->sent, "a1 STARTTLS\r\na2 CAPABILITY\r\na3 AUTHENTICATE PLAIN AGJvYgBzM2NyZXQ=\r\n");
    // The fake logs a handshake for the client's host.
    EXPECT_THAT(fake->log, ::testing::Contains("tls 127.0.0.1 "));
    EXPECT_TRUE(imap->Has("IDLE"));
    EXPECT_THAT(errors, ElementsAre());
}

TEST_F(ImapTranscript, SelectKeepsWhatTheFolderSaysAndLaterUntaggedData)
{
    Greeted("");
    fake->Serve("* FLAGS (\\Answered \\Seen)\r\n* 4 EXISTS\r\n* 0 RECENT\r\n")
        .Serve("* OK [UIDVALIDITY 1700000000] UIDs valid\r\n* OK [UIDNEXT 31] Predicted next UID\r\n")
        .Serve("a1 OK [READ-ONLY] Examine completed\r\n");
    // A read-only select sends EXAMINE. The quotes in the name are escaped inside a quoted string.
    const std::optional<TOrnIMAP::TFolder> folder = imap->Select("Lists.mirla \"dev\"", true);
    EXPECT_EQ(fake->sent, "a1 EXAMINE \"Lists.mirla \\\"dev\\\"\"\r\n");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name, "Lists.mirla \"dev\"");
    EXPECT_EQ(folder->exists, 4u);
    EXPECT_EQ(folder->uidValidity, 1700000000u);
    EXPECT_EQ(folder->uidNext, 31u);
    EXPECT_TRUE(folder->readOnly);

    // Unsolicited EXISTS and EXPUNGE with a search keep the count current.
    fake->Serve("* 6 EXISTS\r\n* SEARCH 31 7\r\n* 2 EXPUNGE\r\n* SEARCH 12\r\na2 OK\r\n");
    // Both SEARCH lines are merged and sorted: "31 7" and "12" give 7, 12, 31.
    EXPECT_EQ(imap->UidSearch("UNSEEN"), (std::vector<std::uint32_t>{7, 12, 31}));
    // The count goes from 4 at SELECT to 6 after EXISTS, then to 5 after one EXPUNGE.
    EXPECT_EQ(imap->Selected()->exists, 5u);

    fake->Serve("a3 NO [NONEXISTENT] Mailbox doesn't exist: Nope\r\n");
    EXPECT_EQ(imap->Select("Nope", false), std::nullopt);
    // A failed SELECT also forgets the earlier selection.
    EXPECT_EQ(imap->Selected(), std::nullopt);
    EXPECT_TRUE(imap->Failed);
    // NONEXISTENT maps to 3002 and keeps the server's text.
    EXPECT_THAT(errors, ElementsAre("3002 Mailbox doesn't exist: Nope"));
}

TEST_F(ImapTranscript, CommandsSentForEachOperation)
{
    struct Case {
        std::string caps;
        std::function<bool(TOrnIMAP&)> run;
        std::vector<std::string> replies;
        std::string sent;
    };
    // Makes a case that removes UID 7 with the given trash folder.
    auto remove = [](std::optional<std::string> trash) {
        return [trash](TOrnIMAP& c) { return c.Remove(7, trash); };
    };
    // Makes a case that fetches one part of UID 7 into a throwaway message.
    auto fetch = [](TOrnIMAP::TPart part, std::uint32_t lines) {
        return [part, lines](TOrnIMAP& c) {
            TOrnMsg msg;
            return c.Fetch(7, part, lines, msg);
        };
    };
    const std::string msg = "Subject: s\r\n\r\nb\r\n";
    // Removal follows the capabilities. MOVE with UIDPLUS sends one UID MOVE. UIDPLUS alone
    // copies, flags and expunges that UID. Neither copies and flags only. Headers and Lines peek,
    // so \Seen is kept, and Lines with 5 asks a 2024-byte range. Whole asks BODY[]. Without
    // SPECIAL-USE, TrashFolder sends nothing and returns nullopt, and without IDLE, Idle refuses
    // without failing.
    const std::vector<Case> cases = {
        {"MOVE UIDPLUS", remove("Trash"), {"a2 OK\r\n"}, "a2 UID MOVE 7 \"Trash\"\r\n"},
        {"UIDPLUS", remove("Trash"), {"a2 OK\r\n", "a3 OK\r\n", "a4 OK\r\n"},
         "a2 UID COPY 7 \"Trash\"\r\na3 UID STORE 7 +FLAGS.SILENT (\\Deleted)\r\na4 UID EXPUNGE 7\r\n"},
        {"", remove("Trash"), {"a2 OK\r\n", "a3 OK\r\n"},
         "a2 UID COPY 7 \"Trash\"\r\na3 UID STORE 7 +FLAGS.SILENT (\\Deleted)\r\n"},
        {"MOVE UIDPLUS", remove(std::nullopt), {"a2 OK\r\n", "a3 OK\r\n"},
         "a2 UID STORE 7 +FLAGS.SILENT (\\Deleted)\r\na3 UID EXPUNGE 7\r\n"},
        // Never a plain EXPUNGE: it would take what others marked too.
        {"MOVE", remove(std::nullopt), {"a2 OK\r\n"}, "a2 UID STORE 7 +FLAGS.SILENT (\\Deleted)\r\n"},
        // In the trash already: deleted there.
        {"MOVE UIDPLUS", remove("INBOX"), {"a2 OK\r\n", "a3 OK\r\n"},
         "a2 UID STORE 7 +FLAGS.SILENT (\\Deleted)\r\na3 UID EXPUNGE 7\r\n"},
        {"", fetch(TOrnIMAP::TPart::Headers, 0), {"* 2 FETCH (UID 7 RFC822.SIZE 9 BODY[HEADER] {3}\r\nx\r\n)\r\na2 OK\r\n"},
         "a2 UID FETCH 7 (UID RFC822.SIZE BODY.PEEK[HEADER])\r\n"},
        {"", fetch(TOrnIMAP::TPart::Lines, 5),
         {"* 2 FETCH (UID 7 BODY[HEADER] {3}\r\nx\r\n BODY[TEXT]<0> NIL)\r\na2 OK\r\n"},
         "a2 UID FETCH 7 (UID RFC822.SIZE BODY.PEEK[HEADER] BODY.PEEK[TEXT]<0.2024>)\r\n"},
        {"", fetch(TOrnIMAP::TPart::Whole, 0),
         {"* 2 FETCH (UID 7 BODY[] {" + std::to_string(msg.size()) + "}\r\n" + msg + " FLAGS (\\Seen))\r\na2 OK\r\n"},
         "a2 UID FETCH 7 (UID RFC822.SIZE BODY[])\r\n"},
        {"", [](TOrnIMAP& c) { return c.Exists(7) == std::optional<bool>(true); },
         {"* 2 FETCH (UID 7)\r\na2 OK\r\n"}, "a2 UID FETCH 7 (UID)\r\n"},
        {"", [](TOrnIMAP& c) { return c.Status("Trash").has_value(); },
         {"* STATUS Trash (MESSAGES 2 UNSEEN 1 UIDNEXT 5 UIDVALIDITY 3)\r\na2 OK\r\n"},
         "a2 STATUS \"Trash\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)\r\n"},
        // INBOX is INBOX in any case.
        {"", [](TOrnIMAP& c) { return c.Status("inbox").value_or(TOrnIMAP::TStatus{}).messages == 2; },
         {"* STATUS INBOX (MESSAGES 2)\r\na2 OK\r\n"},
         "a2 STATUS \"inbox\" (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)\r\n"},
        {"SPECIAL-USE LIST-EXTENDED", [](TOrnIMAP& c) { return c.TrashFolder() == std::optional<std::string>("Bin"); },
         {"* LIST (\\HasNoChildren) \".\" INBOX\r\n* LIST (\\HasNoChildren \\Trash) \".\" {3}\r\nBin\r\na2 OK\r\n"},
         "a2 LIST \"\" \"*\" RETURN (SPECIAL-USE)\r\n"},
        {"SPECIAL-USE", [](TOrnIMAP& c) { return c.TrashFolder() == std::optional<std::string>("Bin"); },
         {"* LIST (\\Trash) \".\" \"Bin\"\r\na2 OK\r\n"}, "a2 LIST \"\" \"*\"\r\n"},
        {"", [](TOrnIMAP& c) { return c.TrashFolder() == std::nullopt && !c.Failed; }, {}, ""},
        {"IDLE", [](TOrnIMAP& c) { return c.Idle() && c.Done(); }, {"+ idling\r\n", "a2 OK\r\n"},
         "a2 IDLE\r\nDONE\r\n"},
        {"", [](TOrnIMAP& c) { return !c.Idle() && !c.Failed; }, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps + ": " + c.sent);
        // Reconnects with this case's capabilities, so its first command is tagged a2.
        Selected(c.caps);
        for (const std::string& r : c.replies)
            fake->Serve(r);
        EXPECT_TRUE(c.run(*imap));
        EXPECT_EQ(fake->sent, c.sent);
        // Each case must use up exactly its replies.
        EXPECT_EQ(fake->Pending(), 0u);
        imap->Logout();
    }
    EXPECT_THAT(errors, ElementsAre());
}

TEST_F(ImapTranscript, FetchesFillTheMessageAndReportProgress)
{
    Selected("");
    std::vector<std::uint16_t> progress;
    // Progress reports are collected per case; only the last one is checked.
    imap->OnRetrieveProgress = [&](MailConnection&, std::uint16_t p) { progress.push_back(p); };
    const std::string header = "Subject: hello\r\nFrom: Ann <ann@example.org>\r\n\r\n";
    const std::string body = "one\r\ntwo\r\nthree\r\n";
    struct Case {
        TOrnIMAP::TPart part;
        std::uint32_t lines;
        std::string reply;
        std::vector<std::string> text;
    };
    const std::string whole = header + body;
    const std::vector<Case> cases = {
        {TOrnIMAP::TPart::Headers, 0,
         "* 1 FETCH (UID 7 RFC822.SIZE 64 BODY[HEADER] {" + std::to_string(header.size()) + "}\r\n" + header + ")\r\n",
         {}},
        {TOrnIMAP::TPart::Lines, 2,
         "* 1 FETCH (UID 7 RFC822.SIZE 64 BODY[HEADER] {" + std::to_string(header.size()) + "}\r\n" + header +
             " BODY[TEXT]<0> {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\n",
         {"one", "two"}},
        // The data cut into three receives, a flag update of another
        // message in front.
        {TOrnIMAP::TPart::Whole, 0,
         "* 4 FETCH (FLAGS (\\Seen))\r\n* 1 FETCH (UID 7 RFC822.SIZE 64 BODY[] {" + std::to_string(whole.size()) +
             "}\r\n" + whole + ")\r\n",
         {"one", "two", "three"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.part));
        progress.clear();
        // SELECT took a1 and the part's value is added to 2. With parts valued 0, 1 and 2 in case
        // order, the three fetches are answered as a2, a3 and a4.
        const std::string reply = c.reply + "a" + std::to_string(2 + int(c.part)) + " OK\r\n";
        // The reply is cut into bytes 0–39, 40–69 and the rest, so literals and lines cross the
        // cuts.
        fake->Serve(reply.substr(0, 40)).Serve(reply.substr(40, 30)).Serve(reply.substr(70));
        TOrnMsg msg;
        ASSERT_TRUE(imap->Fetch(7, c.part, c.lines, msg));
        EXPECT_EQ(msg.Subject, "hello");
        EXPECT_EQ(msg.From, "ann@example.org");
        EXPECT_EQ(msg.Text, c.text);
        // Size comes from RFC822.SIZE 64, not from the bytes received.
        EXPECT_EQ(msg.Size, 64);
        // UIDVALIDITY 9 from Selected, joined to UID 7.
        EXPECT_EQ(msg.UIDL, "9.7");
        EXPECT_EQ(progress.back(), 100);
    }
    EXPECT_THAT(errors, ElementsAre());
}

TEST_F(ImapTranscript, LinesCutByTheByteRangeEndAtTheirLastWholeLine)
{
    Selected("");
    // Each line plus CR LF is 1002 bytes, so two of them make 2004. The 2024-byte cut then keeps
    // only 20 x's of the third line, which has no line end.
    const std::string line(1000, 'x');
    // 5 lines ask for 2024 bytes, which end inside the third line.
    const std::string text = (line + "\r\n" + line + "\r\n" + line).substr(0, 2024);
    fake->Serve("* 1 FETCH (UID 7 BODY[HEADER] {14}\r\nSubject: s\r\n\r\n BODY[TEXT]<0> {2024}\r\n" + text +
                ")\r\na2 OK\r\n");
    TOrnMsg msg;
    ASSERT_TRUE(imap->Fetch(7, TOrnIMAP::TPart::Lines, 5, msg));
    // The unfinished third line is dropped, leaving only the two whole lines.
    EXPECT_EQ(msg.Text, (std::vector<std::string>{line, line}));
}

TEST_F(ImapTranscript, FetchOfAMessageNoLongerThereFails)
{
    Selected("");
    // An EXPUNGE of message 3 and a tagged OK, but no FETCH data.
    fake->Serve("* 3 EXPUNGE\r\na2 OK Fetch completed\r\n");
    TOrnMsg msg;
    EXPECT_FALSE(imap->Fetch(7, TOrnIMAP::TPart::Headers, 0, msg));
    EXPECT_TRUE(imap->Failed);
    // The EXPUNGE still counts: 3 becomes 2.
    EXPECT_EQ(imap->Selected()->exists, 2u);
    EXPECT_THAT(errors, ElementsAre("3004 The message is no longer on the server."));
}

TEST_F(ImapTranscript, IdleWaitsOnceForTheWholeLimitAndReportsChanges)
{
    Selected("IDLE");
    fake->Serve("+ idling\r\n");
    ASSERT_TRUE(imap->Idle());
    // One receive for the whole limit, longer than TimeOut and than an
    // operation's deadline: nothing wakes the client in between.
    const int receives = fake->receives;
    EXPECT_EQ(imap->WaitIdle(TOrnIMAP::kIdleRenew), TOrnIMAP::TIdleEvent::TimedOut);
    EXPECT_EQ(fake->receives, receives + 1);
    // 25 × 60 × 1000 = 1,500,000 ms, used for that one receive.
    EXPECT_EQ(fake->lastTimeOut, 25u * 60 * 1000);
    EXPECT_TRUE(imap->Connected);

    // A keep-alive is no change; EXISTS is. What comes after it is read
    // before DONE goes out.
    fake->Serve("* OK Still here\r\n").Serve("* 4 EXISTS\r\n").Serve("* 1 RECENT\r\n").Serve("a2 OK done\r\n");
    EXPECT_EQ(imap->WaitIdle(std::chrono::minutes(1)), TOrnIMAP::TIdleEvent::Changed);
    // The EXISTS replaces the count 3 with 4. The keep-alive before it changed nothing.
    EXPECT_EQ(imap->Selected()->exists, 4u);
    EXPECT_TRUE(imap->Done());
    // Only the IDLE and its DONE went out.
    EXPECT_EQ(fake->sent, "a2 IDLE\r\nDONE\r\n");

    // The second IDLE is accepted, and an EXPUNGE follows at once.
    fake->Serve("+ idling\r\n").Serve("* 2 EXPUNGE\r\n");
    ASSERT_TRUE(imap->Idle());
    EXPECT_EQ(imap->WaitIdle(std::chrono::minutes(1)), TOrnIMAP::TIdleEvent::Changed);
    // One EXPUNGE brings 4 down to 3.
    EXPECT_EQ(imap->Selected()->exists, 3u);
    // The server closes the connection during the second IDLE.
    fake->ServeClose();
    EXPECT_EQ(imap->WaitIdle(std::chrono::minutes(1)), TOrnIMAP::TIdleEvent::Lost);
    EXPECT_TRUE(imap->Failed);
    // The close is the only error reported.
    EXPECT_THAT(errors, ElementsAre("104 Connection closed by the server."));
}

TEST_F(ImapTranscript, ASocketFailureWhileIdleIsLostWithItsOwnWords)
{
    Selected("IDLE");
    // After the continuation, the fake's next receive fails with ECONNRESET.
    fake->Serve("+ idling\r\n").ServeError(ECONNRESET);
    ASSERT_TRUE(imap->Idle());
    EXPECT_EQ(imap->WaitIdle(std::chrono::minutes(1)), TOrnIMAP::TIdleEvent::Lost);
    EXPECT_TRUE(imap->Failed);
    EXPECT_FALSE(imap->Connected);
    // Not the words of the last reply ("idling").
    EXPECT_THAT(errors, ElementsAre("104 Connection reset by peer"));
}

TEST_F(ImapTranscript, UidNextStaysAboveEveryUidSeenSinceTheSelect)
{
    // Servers tell UIDNEXT only at SELECT; a session kept open (the push
    // watch) would otherwise keep the number it had before new mail came.
    Selected("IDLE");
    // UIDs seen in a SEARCH raise uidNext to the largest plus one, so 24 gives 25.
    fake->Serve("* 5 EXISTS\r\n* SEARCH 3 24\r\na2 OK\r\n");
    EXPECT_EQ(imap->UidSearch("UNSEEN"), (std::vector<std::uint32_t>{3, 24}));
    EXPECT_EQ(imap->Selected()->uidNext, 25u);
    // A UID in FETCH data counts too, so 31 gives 32.
    fake->Serve("* 6 EXISTS\r\n* 6 FETCH (UID 31 FLAGS ())\r\na3 OK\r\n");
    EXPECT_EQ(imap->Exists(31), std::optional<bool>(true));
    EXPECT_EQ(imap->Selected()->uidNext, 32u);
    fake->Serve("* SEARCH 3\r\na4 OK\r\n");
    EXPECT_EQ(imap->UidSearch("UNSEEN"), (std::vector<std::uint32_t>{3}));
    // A smaller UID never lowers uidNext.
    EXPECT_EQ(imap->Selected()->uidNext, 32u);
}

TEST_F(ImapTranscript, TagsAreShortAndNeverRepeatInASession)
{
    Greeted("");
    fake->Serve("* SEARCH\r\na1 OK\r\n").Serve("* SEARCH 4\r\na2 OK\r\n").Serve("* SEARCH\r\na3 OK\r\n");
    // Tags count up a1, a2, a3 across the commands of one connection.
    EXPECT_EQ(imap->UidSearch("ALL"), std::vector<std::uint32_t>{});
    EXPECT_EQ(imap->UidSearch("UID 4:*"), std::vector<std::uint32_t>{4});
    EXPECT_EQ(imap->UidSearch("UNSEEN"), std::vector<std::uint32_t>{});
    EXPECT_EQ(fake->sent, "a1 UID SEARCH ALL\r\na2 UID SEARCH UID 4:*\r\na3 UID SEARCH UNSEEN\r\n");
    // Criteria come from our code only: anything else is misuse.
    EXPECT_THROW(imap->UidSearch("SUBJECT \"x\"\r\na9 DELETE INBOX"), MailUsageError);
}

}  // namespace
