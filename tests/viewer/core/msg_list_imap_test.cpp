#include "FakeCheckHost.h"
#include "SessionSettings.h"
#include "TestAccounts.h"
#include "TestPki.h"
#include "TestServers.h"
#include "viewer/core/MsgListCore.h"
#include "viewer/core/MsgListTexts.h"
#include "watcher/core/ReadMailCommand.h"
#include "watcher/core/ViewerMailbox.h"
#include "watcher/core/WatcherSession.h"
#include "watcher/core/WindowOpener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mirla::test::DovecotServer;
using mirla::test::ReadFile;
using mirla::test::TempDir;

namespace {

std::string Message(const std::string& subject, int lines = 1)
{
    std::string m = "From: Sender <sender@example.org>\r\nTo: alice@example.org\r\nSubject: " + subject +
                    "\r\nDate: Tue, 4 Jun 2024 09:00:00 +0000\r\n\r\n";
    for (int i = 1; i <= lines; ++i)
        m += "line " + std::to_string(i) + "\r\n";
    return m;
}

// Another client of the same mailbox, speaking IMAP by hand, so that what
// the tests see of the server does not come through the client under test.
class OtherSession {
public:
    OtherSession(int port, const std::string& user, const std::string& password)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("no connection to the IMAP port");
        ReadLine();
        Run("LOGIN " + user + " " + password);
        Run("SELECT INBOX");
    }
    ~OtherSession()
    {
        try {
            Run("LOGOUT");
        } catch (const std::exception&) {
        }
        ::close(fd_);
    }
    OtherSession(const OtherSession&) = delete;
    OtherSession& operator=(const OtherSession&) = delete;

    // The command's whole response; throws unless it ends in OK.
    std::string Run(const std::string& command)
    {
        const std::string tag = "t" + std::to_string(++tag_);
        const std::string line = tag + " " + command + "\r\n";
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
            throw std::runtime_error("send failed");
        std::string reply;
        for (std::string got = ReadLine();; got = ReadLine()) {
            reply += got;
            if (got.rfind(tag + " ", 0) == 0) {
                if (got.compare(tag.size() + 1, 2, "OK") != 0)
                    throw std::runtime_error(command + ": " + got);
                return reply;
            }
        }
    }
    std::vector<std::uint32_t> Search(const std::string& criteria)
    {
        const std::string reply = Run("UID SEARCH " + criteria);
        std::istringstream words(reply.substr(reply.find("* SEARCH") + 8, reply.find("\r\n") - reply.find("* SEARCH") - 8));
        std::vector<std::uint32_t> uids;
        for (std::uint32_t uid = 0; words >> uid;)
            uids.push_back(uid);
        return uids;
    }
    // The UID of the message with this subject.
    std::uint32_t Uid(const std::string& subject)
    {
        const std::vector<std::uint32_t> found = Search("HEADER SUBJECT \"" + subject + "\"");
        if (found.size() != 1)
            throw std::runtime_error("no single message " + subject);
        return found.front();
    }
    std::uint32_t UidValidity()
    {
        const std::string reply = Run("STATUS INBOX (UIDVALIDITY)");
        return std::uint32_t(std::stoul(reply.substr(reply.find("UIDVALIDITY ") + 12)));
    }
    void Flag(const std::string& subject, const std::string& flag)
    {
        Run("UID STORE " + std::to_string(Uid(subject)) + " +FLAGS (" + flag + ")");
    }
    // Removes the message as another client would: \Deleted, then EXPUNGE
    // (only this one is marked when it runs).
    void Expunge(const std::string& subject)
    {
        Flag(subject, "\\Deleted");
        Run("EXPUNGE");
    }

private:
    std::string ReadLine()
    {
        for (;;) {
            const std::size_t at = pending_.find("\r\n");
            if (at != std::string::npos) {
                std::string line = pending_.substr(0, at + 2);
                pending_.erase(0, at + 2);
                return line;
            }
            char buf[4096];
            const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
            if (got <= 0)
                throw std::runtime_error("connection closed");
            pending_.append(buf, std::size_t(got));
        }
    }

    int fd_ = -1;
    int tag_ = 0;
    std::string pending_;
};

// The subjects of the messages stored in a maildir, with their flags
// (maildir letters: S seen, T deleted).
std::map<std::string, std::string> Stored(const std::string& maildir)
{
    std::map<std::string, std::string> out;
    for (const char* sub : {"new", "cur"}) {
        if (!fs::is_directory(maildir + "/" + sub))
            continue;
        for (const auto& e : fs::directory_iterator(maildir + "/" + sub)) {
            const std::string name = e.path().filename().string();
            const std::string text = ReadFile(e.path().string());
            const std::size_t s = text.find("Subject: ");
            const std::string subject = text.substr(s + 9, text.find('\n', s) - s - 9);
            const std::size_t info = name.find(":2,");
            out[subject] = info == std::string::npos ? "" : name.substr(info + 3);
        }
    }
    return out;
}

// The viewer's text area.
struct Area : MsgListHost {
    std::vector<std::string> lines;
    void ShowLines(const TTextLines& l) override { lines = l.ToVector(); }
    void ReplaceFirstLine(const std::string& line) override
    {
        if (lines.empty())
            lines.push_back(line);
        else
            lines.front() = line;
    }
    void OpenAddress(const std::string&) override {}
    void OpenComposer(const ComposeMode&) override {}
    TTextLines TypedLines() const override { return lines; }
    DeleteAnswer ConfirmDelete() override { return {true, false}; }
    std::string Subject() const { return lines.size() > 2 ? lines[2] : std::string(); }
};

// The window opener: the viewer runs `script` while it is open.
struct Windows : WindowOpener {
    WatcherSession* session = nullptr;
    Area area;
    std::function<void(MsgListCore&)> script;
    bool ViewerOpen() const override { return false; }
    void OpenViewer(const ViewerMode& mode) override
    {
        MsgListCore core(*session, area, mode);
        core.Start();
        if (script)
            script(core);
        core.CloseMsgClick();
    }
    void ReapplyOnTop() override {}
    void OpenComposer(const ComposeMode&) override {}
    void OpenOptions() override {}
    bool OpenAccountWizard(TAccountList&) override { return false; }
};

class MsgListImap : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new DovecotServer({{"alice", "alice-pw"}}); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        server_->Clear("alice");
        fs::remove_all(server_->Maildir("alice") + "/.Trash");
        auto acc = mirla::test::LoopbackAccount("mail", "alice", "alice-pw", server_->ImapPort());
        acc->protocol = "imap";
        acc->security = "none";
        session.Lists().AccountList.Append("mail", std::move(acc));
        mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.timeout = 10000; });
    }

    void Deliver(const std::vector<std::string>& subjects)
    {
        for (const std::string& s : subjects)
            server_->Deliver("alice", Message(s, 5));
    }
    const TPOPAcc& Account() { return *session.Lists().AccountList.ObjectAt(0); }

    // The viewer's session opened on the account (the session's jobs run
    // where they are posted); its count.
    MailboxCount Open(ViewerMailbox& box)
    {
        MailboxCount counted;
        box.Open(10000, std::nullopt, [&](const ViewerMailbox::Opened& o) { counted = o.count; });
        return counted;
    }
    ViewerMailbox::Fetched Fetch(ViewerMailbox& box, int n, ViewerMailbox::Part part, std::uint32_t lines = 0)
    {
        ViewerMailbox::Fetched fetched;
        box.Fetch(n, part, lines, TOrnMsg(), nullptr, [&](const ViewerMailbox::Fetched& f) { fetched = f; });
        return fetched;
    }
    std::pair<ViewerMailbox::Deletion, MailboxCount> Delete(ViewerMailbox& box, int n,
                                                            std::optional<TOrnPOP::TMessageMark> mark)
    {
        std::pair<ViewerMailbox::Deletion, MailboxCount> out {ViewerMailbox::Deletion::NotTried, {}};
        box.Delete(n, std::move(mark), [&](ViewerMailbox::Deletion d, const MailboxCount& c) { out = {d, c}; });
        return out;
    }
    ViewerMailbox Mailbox()
    {
        return ViewerMailbox(session.Mail(), Account(), {}, [this](const std::string& status, const std::string& msg) {
            errors.push_back(status + " | " + msg);
        });
    }
    OtherSession Other() { return OtherSession(server_->ImapPort(), "alice", "alice-pw"); }

    static DovecotServer* server_;
    TempDir dir;
    FakeCheckHost host;
    WatcherSession session {dir.Path(), host};
    std::vector<std::string> errors;
};

DovecotServer* MsgListImap::server_ = nullptr;

} // namespace

// Reading headers and first lines leaves the message unseen; only reading
// it whole marks it seen, as another client of the mailbox sees it.
TEST_F(MsgListImap, PeekedPartsLeaveMailUnseenAndTheWholeMessageIsSeen)
{
    using Part = ViewerMailbox::Part;
    struct Case {
        Part part;
        std::uint32_t lines;
        std::vector<std::string> body;
        bool seen;
    };
    const Case cases[] = {
        {Part::Headers, 0, {}, false},
        {Part::Lines, 2, {"line 1", "line 2"}, false},
        {Part::Whole, 0, {"line 1", "line 2", "line 3", "line 4", "line 5"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.part));
        server_->Clear("alice");
        Deliver({"m1", "m2"});
        OtherSession other = Other();
        const std::uint32_t uid1 = other.Uid("m1"), uid2 = other.Uid("m2");
        ViewerMailbox box = Mailbox();
        ASSERT_EQ(Open(box).messages, 2u);
        const ViewerMailbox::Fetched f = Fetch(box, 1, c.part, c.lines);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.msg->Subject, "m1");
        std::vector<std::string> body = f.msg->Text.ToVector();
        while (!body.empty() && body.back().empty())
            body.pop_back();
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(f.mark.Uidl, std::to_string(other.UidValidity()) + "." + std::to_string(uid1));
        const std::vector<std::uint32_t> unseen = c.seen ? std::vector<std::uint32_t> {uid2}
                                                         : std::vector<std::uint32_t> {uid1, uid2};
        // A session opened now: one open all along may be told of flags
        // others set only later.
        EXPECT_EQ(Other().Search("UNSEEN"), unseen);
        box.Quit();
    }
    EXPECT_EQ(errors, std::vector<std::string> {});
}

// From the flag: the counter counts unread mail; the viewer's delete shows
// in it at once, and a tick while it reads takes its session's count; what
// the viewer read whole is read on the server, and the next check counts it
// so.
TEST_F(MsgListImap, ReadFromTheFlagDeletesAndCountsWhatIsLeftUnread)
{
    Deliver({"m1", "m2", "m3"});
    // Online without the push watch, whose changes would reach the counter
    // on its own thread whenever they come: here every count is a check's.
    session.State().NetOnline = true;
    session.Cycle().CheckAccount(true, false);
    ASSERT_EQ(host.lastCount, "3");
    Windows windows;
    windows.session = &session;
    int connects = 0;
    session.Mail().MakeImapClient = [&connects] {
        auto imap = std::make_shared<TOrnIMAP>();
        imap->OnConnect = [&connects](MailConnection&) { ++connects; };
        return imap;
    };
    windows.script = [&](MsgListCore& v) {
        EXPECT_EQ(windows.area.Subject(), "主旨 : m1");
        v.DeleteClick();
        EXPECT_EQ(host.lastCount, "2");
        EXPECT_EQ(v.CurrentIndex(), 1);
        EXPECT_EQ(windows.area.Subject(), "主旨 : m2");
        // A tick meanwhile reads the viewer's session: its count, no login.
        const int before = connects;
        session.Cycle().CheckAccount(true, false);
        EXPECT_EQ(host.lastCount, "2");
        EXPECT_EQ(connects, before);
    };
    ReadMailCommand(session, windows).FLAGDblClick();
    // What the viewer left shows; the next check counts m2 as read.
    EXPECT_EQ(host.lastCount, "2");
    session.Cycle().CheckAccount(true, false);
    EXPECT_EQ(host.lastCount, "1");
    const std::map<std::string, std::string> inbox = Stored(server_->Maildir("alice"));
    EXPECT_EQ(inbox, (std::map<std::string, std::string> {{"m2", "S"}, {"m3", ""}}));
    EXPECT_EQ(errors, std::vector<std::string> {});
}

// The notification's action opens the newest message it announced, found by
// its UID among the unseen ones (the last one when it is gone); an id of
// another UIDVALIDITY goes by its number.
TEST_F(MsgListImap, OpensOnTheAnnouncedMessageFoundByUid)
{
    Deliver({"m1", "read", "m2", "m3"});
    OtherSession other = Other();
    other.Flag("read", "\\Seen");
    const std::string validity = std::to_string(other.UidValidity());
    struct Case {
        std::string newestUidl;
        std::uint32_t newest;
        int first;
    };
    const Case cases[] = {
        {validity + "." + std::to_string(other.Uid("m2")), 3, 2},  // the number would say 3
        {validity + ".999", 1, 3},                                  // gone: the last
        {"1." + std::to_string(other.Uid("m2")), 2, 2},             // another UIDVALIDITY: its number
        {"", 9, 3},                                                 // no id: its number, at most the count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newestUidl);
        ViewerMailbox box = Mailbox();
        FreshMail announced;
        announced.count = 1;
        announced.newest = c.newest;
        announced.newestUidl = c.newestUidl;
        int first = 0;
        box.Open(10000, announced, [&](const ViewerMailbox::Opened& o) { first = o.first; });
        EXPECT_EQ(first, c.first);
        box.Quit();
    }
}

// Only what was unseen when the viewer opened is paged, and by UID: a
// message another session expunges meanwhile does not shift the others
// under their numbers.
TEST_F(MsgListImap, PagesByUidWhenAnotherSessionExpungesInBetween)
{
    Deliver({"m1", "m2", "m3", "m4", "read"});
    OtherSession other = Other();
    other.Flag("read", "\\Seen");
    ViewerMailbox box = Mailbox();
    ASSERT_EQ(Open(box).messages, 4u);
    session.State().NbMsg = 4;
    Area area;
    MsgListCore viewer(session, area, ViewerMode::Mail(0, 1));
    viewer.Start();
    EXPECT_EQ(area.Subject(), "主旨 : m1");
    other.Expunge("m2");
    std::vector<std::string> shown;
    for (int step : {+1, +1, +1, -1, -1, -1}) {
        if (step > 0)
            viewer.NextClick();
        else
            viewer.PrevClick();
        shown.push_back(std::to_string(viewer.CurrentIndex()) + " " +
                        (area.lines.size() == 1 ? area.lines.front() : area.Subject()));
    }
    // Message 2 is gone: it fails to come rather than showing m3 under its
    // number, and paging goes on past it both ways.
    const std::string gone = "2 " + std::string(MsgListTexts::Timeout);
    EXPECT_EQ(shown, (std::vector<std::string> {gone, "3 主旨 : m3", "4 主旨 : m4", "3 主旨 : m3", gone,
                                                 "1 主旨 : m1"}));
    viewer.CloseMsgClick();
    box.Quit();
}

// Delete moves exactly that UID to the folder the server names \Trash, or
// expunges that UID alone where there is none: a message another session
// marked \Deleted stays.
TEST_F(MsgListImap, DeleteRemovesExactlyThatUid)
{
    for (const bool trash : {true, false}) {
        SCOPED_TRACE(trash);
        server_->Clear("alice");
        fs::remove_all(server_->Maildir("alice") + "/.Trash");
        if (trash)
            server_->CreateFolder("alice", "Trash");
        Deliver({"m1", "m2", "m3"});
        OtherSession(server_->ImapPort(), "alice", "alice-pw").Flag("m3", "\\Deleted");
        ViewerMailbox box = Mailbox();
        ASSERT_EQ(Open(box).messages, 3u);
        const ViewerMailbox::Fetched shown = Fetch(box, 2, ViewerMailbox::Part::Headers);
        ASSERT_TRUE(shown.ok);
        const auto [deletion, count] = Delete(box, 2, shown.mark);
        EXPECT_EQ(deletion, ViewerMailbox::Deletion::Deleted);
        EXPECT_EQ(count.messages, 2u);
        // The session goes on without it: message 2 is now m3.
        EXPECT_EQ(Fetch(box, 2, ViewerMailbox::Part::Headers).msg->Subject, "m3");
        box.Quit();
        const std::map<std::string, std::string> inbox = Stored(server_->Maildir("alice"));
        EXPECT_EQ(inbox.count("m2"), 0u);
        ASSERT_EQ(inbox.count("m1") + inbox.count("m3"), 2u);
        EXPECT_NE(inbox.at("m3").find('T'), std::string::npos);
        const std::map<std::string, std::string> trashed = Stored(server_->Maildir("alice") + "/.Trash");
        EXPECT_EQ(trashed.size(), trash ? 1u : 0u);
        if (trash) {
            EXPECT_EQ(trashed.count("m2"), 1u);
        }
    }
    EXPECT_EQ(errors, std::vector<std::string> {});
}

// A delete whose message is not the one shown, or is gone, deletes
// nothing.
TEST_F(MsgListImap, DeleteOfAGoneOrOtherUidDeletesNothing)
{
    enum class What { Gone, OtherMark, NoMark };
    struct Case {
        What what;
        std::uint32_t left;          // the viewer's count after
        std::size_t stored;          // messages in the inbox after
    };
    const Case cases[] = {{What::Gone, 2, 2}, {What::OtherMark, 3, 3}, {What::NoMark, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.what));
        server_->Clear("alice");
        Deliver({"m1", "m2", "m3"});
        ViewerMailbox box = Mailbox();
        ASSERT_EQ(Open(box).messages, 3u);
        std::optional<TOrnPOP::TMessageMark> mark = Fetch(box, 1, ViewerMailbox::Part::Headers).mark;
        if (c.what == What::Gone)
            OtherSession(server_->ImapPort(), "alice", "alice-pw").Expunge("m1");
        else if (c.what == What::OtherMark)
            mark = Fetch(box, 2, ViewerMailbox::Part::Headers).mark;
        else
            mark.reset();
        const auto [deletion, count] = Delete(box, 1, mark);
        EXPECT_EQ(deletion, ViewerMailbox::Deletion::Changed);
        EXPECT_EQ(count.messages, c.left);
        box.Quit();
        EXPECT_EQ(server_->Messages("alice").size(), c.stored);
    }
}

// Over implicit TLS and over STARTTLS the viewer reads and deletes as in
// plain text.
TEST(MsgListImapTls, ReadsAndDeletesOverTlsAndStartTls)
{
    mirla::test::TestPki pki;
    pki.TrustCa(true);
    DovecotServer server({{"alice", "alice-pw"}}, {pki.LocalFile(), pki.KeyFile()});
    struct Case {
        std::string security;
        int port;
    };
    const Case cases[] = {{"tls", server.ImapTlsPort()}, {"starttls", server.ImapPort()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.security);
        server.Clear("alice");
        server.Deliver("alice", Message("m1"));
        server.Deliver("alice", Message("m2"));
        TempDir dir;
        FakeCheckHost host;
        WatcherSession session {dir.Path(), host};
        auto acc = mirla::test::LoopbackAccount("mail", "alice", "alice-pw", c.port);
        acc->protocol = "imap";
        acc->security = c.security;
        session.Lists().AccountList.Append("mail", std::move(acc));
        std::vector<std::string> errors;
        ViewerMailbox box(session.Mail(), *session.Lists().AccountList.ObjectAt(0), {},
                          [&](const std::string& s, const std::string& m) { errors.push_back(s + " | " + m); });
        MailboxCount counted;
        box.Open(10000, std::nullopt, [&](const ViewerMailbox::Opened& o) { counted = o.count; });
        ASSERT_EQ(counted.messages, 2u) << counted.failure.WithDetail();
        ViewerMailbox::Fetched f;
        box.Fetch(1, ViewerMailbox::Part::Whole, 0, TOrnMsg(), nullptr, [&](const ViewerMailbox::Fetched& r) { f = r; });
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.msg->Subject, "m1");
        ViewerMailbox::Deletion deletion = ViewerMailbox::Deletion::NotTried;
        box.Delete(1, f.mark, [&](ViewerMailbox::Deletion d, const MailboxCount& n) {
            deletion = d;
            counted = n;
        });
        EXPECT_EQ(deletion, ViewerMailbox::Deletion::Deleted);
        EXPECT_EQ(counted.messages, 1u);
        box.Quit();
        EXPECT_EQ(server.Messages("alice").size(), 1u);
        EXPECT_EQ(errors, std::vector<std::string> {});
    }
}
