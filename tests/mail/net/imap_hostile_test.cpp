// TOrnIMAP against a hostile IMAP server on a real socket: each misdeed
// ends the operation with a clear failure (OnError, Failed) well within
// the operation's bound, without a hang and without taking the memory a
// server announces.
#include "ScriptedServer.h"
#include "mail/OrnIMAP.h"
#include "mail/OrnMsg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

using mirla::test::ScriptedServer;
using Reply = ScriptedServer::Reply;

namespace {

// The greeting already carries CAPABILITY, with IDLE in it, so the session can log in at once and
// the IDLE case is allowed to reach the server.
constexpr const char* kGreeting = "* OK [CAPABILITY IMAP4rev1 IDLE] hostile\r\n";
// FetchHeaders checks for this Subject. The header's 39 bytes (16 + 21 + 2) are also the size the
// dripping test announces as a literal.
const std::string kHeader = "Subject: split\r\nFrom: a@example.org\r\n\r\n";

// A line without a space comes back whole, which is what happens to the untagged DONE line.
std::string TagOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// The server's answers: the session's usual ones (login, select, logout),
// and per command word what the case makes of it ({tag} stands for the
// command's tag).
ScriptedServer::Answer Script(std::map<std::string, Reply> special)
{
    // `special` is captured by value, so the scripted answers live as long as the returned
    // function.
    return [special](const std::string& line) -> Reply {
        const std::string tag = TagOf(line);
        std::string rest = line.substr(std::min(line.size(), tag.size() + 1));
        // UID commands take two words. For "a3 UID FETCH 1 (UID)", rest starts with "UID ", the
        // space is sought from index 4, and the word is "UID FETCH". For "a1 LOGIN bob pw" the
        // word is just "LOGIN".
        const std::string word = rest.substr(0, rest.find(' ', rest.rfind("UID ", 0) == 0 ? 4 : 0));
        // DONE goes out without a tag, so TagOf returns the whole line and the word is empty. The
        // key therefore has to come from the line itself.
        if (auto it = special.find(line == "DONE" ? "DONE" : word); it != special.end()) {
            // The copy is edited, so the map keeps its "{tag}" placeholder for later commands.
            Reply r = it->second;
            // Each pass replaces one five-character "{tag}" with the command's tag, until none is
            // left.
            for (std::size_t at; (at = r.text.find("{tag}")) != std::string::npos;)
                r.text.replace(at, 5, tag);
            return r;
        }
        if (word == "LOGIN")
            return {tag + " OK [CAPABILITY IMAP4rev1 IDLE] in\r\n"};
        if (word == "SELECT" || word == "EXAMINE")
            return {"* 2 EXISTS\r\n* OK [UIDVALIDITY 4] v\r\n" + tag + " OK [READ-WRITE] ok\r\n"};
        // Any other unscripted command, LOGOUT included, gets a bare tagged OK.
        return {tag + " OK\r\n"};
    };
}

// `ok` is the step's result and `errors` every OnError report in order. `took` is the time of the
// step alone.
struct Outcome {
    bool ok = false;
    std::vector<std::string> errors;
    std::chrono::milliseconds took{};
};

// Logs in, selects INBOX, and runs `step`, timed.
Outcome RunSession(ScriptedServer& server, const std::function<bool(TOrnIMAP&)>& step)
{
    Outcome o;
    TOrnIMAP imap;
    imap.Host = "127.0.0.1";
    imap.Port = std::to_string(server.Port());
    // Milliseconds; the time bound in the cases is built as three times this value.
    imap.TimeOut = 400;
    imap.UserId = "bob";
    imap.UserPasswd = "pw";
    // `o` is captured by reference. `imap` is destroyed before RunSession returns, so the handler
    // never outlives `o`.
    imap.OnError = [&](MailConnection&, int code, const std::string& msg) {
        o.errors.push_back(std::to_string(code) + " " + msg);
    };
    imap.Connect();
    EXPECT_TRUE(imap.Login());
    EXPECT_TRUE(imap.Select("INBOX", false));
    // The clock starts after login and select, so only the hostile step is measured against the
    // bound.
    const auto start = std::chrono::steady_clock::now();
    o.ok = step(imap);
    o.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Failed must match the step's result, and a failed step must also leave the client
    // disconnected.
    EXPECT_EQ(imap.Failed, !o.ok);
    if (!o.ok)
        EXPECT_FALSE(imap.Connected);
    return o;
}

bool FetchHeaders(TOrnIMAP& imap)
{
    TOrnMsg msg;
    // Success also requires the header to arrive intact, proved by its Subject.
    return imap.Fetch(1, TOrnIMAP::TPart::Headers, 0, msg) && msg.Subject == "split";
}

bool FetchWhole(TOrnIMAP& imap)
{
    TOrnMsg msg;
    return imap.Fetch(1, TOrnIMAP::TPart::Whole, 0, msg);
}

TEST(ImapHostile, EachMisdeedFailsClearlyAndInTime)
{
    struct Case {
        std::string name;
        std::map<std::string, Reply> script;
        std::function<bool(TOrnIMAP&)> step;
        std::string error;
    };
    // "* OK " plus kMaxLine + 10 characters puts the line more than ten bytes over the cap.
    const std::string longLine = "* OK " + std::string(TOrnIMAP::kMaxLine + 10, 'x') + "\r\n";
    const std::vector<Case> cases = {
        // Refused on the announcement alone: nothing of it is read or kept.
        {"2 GB literal", {{"UID FETCH", {"* 1 FETCH (UID 1 BODY[HEADER] {2000000000}\r\n"}}}, FetchHeaders,
         "71 Literal larger than the limit."},
        {"2 GB message", {{"UID FETCH", {"* 1 FETCH (UID 1 BODY[] {2000000000}\r\n"}}}, FetchWhole,
         "90 Message larger than the size limit."},
        // The message went away while it was asked for.
        {"EXPUNGE during FETCH", {{"UID FETCH", {"* 1 EXPUNGE\r\n{tag} OK Fetch completed.\r\n"}}}, FetchHeaders,
         "3004 The message is no longer on the server."},
        {"BYE in the middle", {{"UID SEARCH", {"* SEARCH 1 2\r\n* BYE Shutting down\r\n"}}},
         [](TOrnIMAP& c) { return c.UidSearch("UNSEEN").has_value(); },
         "104 The server ended the session: Shutting down"},
        {"message data stopping halfway",
         {{"UID FETCH", {"* 1 FETCH (UID 1 BODY[] {500}\r\nSubject: x\r\n\r\nhalf", 0, 0}}}, FetchWhole,
         "110 No answer from the server."},
        {"line over the cap", {{"UID FETCH", {longLine, 4096, 0}}}, [](TOrnIMAP& c) { return c.Exists(1).has_value(); },
         "71 Response line too long."},
        {"DONE never answered", {{"IDLE", {"+ idling\r\n"}}, {"DONE", {""}}},
         [](TOrnIMAP& c) { return c.Idle() && c.Done(); }, "110 No answer from the server."},
        {"tagged answer of another command", {{"UID SEARCH", {"a9 OK\r\n"}}},
         [](TOrnIMAP& c) { return c.UidSearch("ALL").has_value(); }, "71 Reply to a command not sent."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new server, so no script answers another case's commands.
        ScriptedServer server(kGreeting, Script(c.script), 5000);
        const Outcome o = RunSession(server, c.step);
        EXPECT_FALSE(o.ok);
        // Exactly one error, code and text, per case.
        EXPECT_THAT(o.errors, ::testing::ElementsAre(c.error));
        // Within the operation's bound of three waits of TimeOut.
        EXPECT_LT(o.took, std::chrono::milliseconds(3 * 400 + 500));
    }
}

TEST(ImapHostile, ALiteralDrippedAcrossReceivesStillArrivesWhole)
{
    const std::string literal = "{" + std::to_string(kHeader.size()) + "}\r\n" + kHeader;
    // The second run puts unrelated untagged data first: an EXPUNGE of message 2 and a flag update
    // for message 1. The literal must still be found after them, and the EXPUNGE leaves message 1
    // in place.
    for (const std::string& before : {std::string(), std::string("* 2 EXPUNGE\r\n* 1 FETCH (FLAGS (\\Seen))\r\n")}) {
        SCOPED_TRACE(before);
        // The literal sits between "BODY[HEADER] " and the closing parenthesis. The FETCH is then
        // completed by a tagged OK.
        ScriptedServer server(
            kGreeting,
            Script({{"UID FETCH", {before + "* 1 FETCH (UID 1 BODY[HEADER] " + literal + ")\r\n{tag} OK\r\n", 3, 2}}}));
        const Outcome o = RunSession(server, FetchHeaders);
        // A slow literal is not a failure. The header must arrive whole, with no error reported.
        EXPECT_TRUE(o.ok);
        EXPECT_THAT(o.errors, ::testing::ElementsAre());
    }
}

}  // namespace
