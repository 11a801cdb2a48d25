// The viewer with its mail work on the account's line thread and results
// handed back as events the test runs when it chooses: clicks that come
// while a fetch waits on the server, and a window closed under one.
#include "FakeCheckHost.h"
#include "HeldPop3.h"
#include "SessionSettings.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "WaitUntil.h"
#include "viewer/core/MsgListCore.h"
#include "viewer/core/MsgListTexts.h"
#include "watcher/core/ReadMailCommand.h"
#include "watcher/core/ViewerMailbox.h"
#include "watcher/core/WatcherSession.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <mutex>

using mirla::test::HeldPop3;
using mirla::test::TempDir;
using mirla::test::WaitUntil;

namespace {

// Results posted from the line's thread, run on the test's thread only
// when it runs them: what the window's event loop does.
class PostedResults {
public:
    PostBack Poster()
    {
        return [this](std::function<void()> result) {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(result));
        };
    }
    int Run()
    {
        int ran = 0;
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(mutex_);
                if (waiting_.empty())
                    return ran;
                next = std::move(waiting_.front());
                waiting_.pop_front();
            }
            next();
            ++ran;
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> waiting_;
};

struct Area : MsgListHost {
    std::vector<std::vector<std::string>> shown;
    std::vector<std::string> lines;
    std::vector<bool> enabled;   // every EnableCommands
    void ShowLines(const TTextLines& l) override
    {
        shown.push_back(l.ToVector());
        lines = shown.back();
    }
    void ReplaceFirstLine(const std::string& line) override
    {
        if (!lines.empty())
            lines.front() = line;
    }
    void OpenAddress(const std::string&) override {}
    void OpenComposer(const ComposeMode&) override {}
    void EnableCommands(bool on) override { enabled.push_back(on); }
    TTextLines TypedLines() const override { return lines; }
    DeleteAnswer ConfirmDelete() override { return {true, false}; }
};

class MsgListRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.Lists().AccountList.Append("mail",
                                         mirla::test::LoopbackAccount("mail", "alice", "pw", server.Port()));
        mirla::test::ChangeConfig(session, [](Settings& cfg) {
            cfg.timeout = 60000;   // only a cancel ends a held answer in time
            cfg.confirm_delete = false;
        });
        session.State().CurAccount = 0;
        session.State().NetOnline = true;
    }
    void TearDown() override
    {
        server.Release();
        session.Mail().CancelAll();
        session.Mail().WaitIdle(std::chrono::seconds(5));
    }

    const TPOPAcc& Account() { return *session.Lists().AccountList.ObjectAt(0); }
    std::shared_ptr<MailSessions::Line> Line() { return session.Mail().LineOf(Account()); }

    // Runs the posted results until `condition` holds.
    bool RunUntil(const std::function<bool()>& condition)
    {
        return WaitUntil([&] {
            results.Run();
            return condition();
        }, 10000, 5);
    }

    // The session the double click opens, then the viewer on message 1.
    void OpenOnMessageOne()
    {
        bool opened = false;
        ViewerMailbox(session.Mail(), Account(), results.Poster(), nullptr)
            .Open(60000, std::nullopt, [&](const ViewerMailbox::Opened& o) {
                session.State().NbMsg = o.count.Shown();
                opened = true;
            });
        ASSERT_TRUE(RunUntil([&] { return opened; }));
        ASSERT_EQ(session.State().NbMsg, 3);
        open.emplace(session, area, ViewerMode::Mail(0, 1));
        open->Start();
        ASSERT_TRUE(RunUntil([&] { return !open->Working(); }));
        ASSERT_GT(area.lines.size(), 2u);
        ASSERT_EQ(area.lines.at(2), "主旨 : m1");
    }

    HeldPop3 server {3};
    TempDir dir;
    FakeCheckHost host;
    PostedResults results;
    WatcherSession session {dir.Path(), host, nullptr, results.Poster()};
    Area area;
    // Opened once the account is there.
    std::optional<MsgListCore> open;
};

} // namespace

// Next, then at once Delete, Reply and Read Mail while message 2 is still
// coming: none of them touches message 2 (no DELE at all: the shown
// message's commands are off until the fetch ends, and say so), and once 2
// is on screen Delete takes 2, the message then shown.
TEST_F(MsgListRace, CommandsDuringAFetchNeverActOnTheMessageComing)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnMessageOne());
    MsgListCore& viewer = *open;
    server.HoldBack("TOP 2 0");
    viewer.NextClick();
    ASSERT_TRUE(WaitUntil([&] { return server.Saw("TOP 2 0"); }, 10000, 5));
    EXPECT_TRUE(viewer.Working());
    EXPECT_EQ(area.enabled.back(), false);
    viewer.DeleteClick();
    viewer.ReplyClick();
    viewer.readmailClick();
    viewer.NextClick();
    server.Release();
    ASSERT_TRUE(RunUntil([&] { return !viewer.Working(); }));
    EXPECT_EQ(area.lines.at(2), "主旨 : m2");
    EXPECT_EQ(viewer.CurrentIndex(), 2);
    EXPECT_EQ(area.enabled.back(), true);
    for (const std::string& c : server.Commands())
        EXPECT_NE(c.rfind("DELE", 0), 0u) << c;

    viewer.DeleteClick();
    ASSERT_TRUE(RunUntil([&] { return !viewer.Working(); }));
    EXPECT_TRUE(server.Saw("DELE 2"));
    EXPECT_EQ(server.Subjects(), (std::vector<std::string> {"m1", "m3"}));
    EXPECT_EQ(area.lines.at(2), "主旨 : m3");
    EXPECT_EQ(session.State().NbMsg, 2);
}

// Closing the viewer while a fetch waits on a server that does not answer:
// the close returns without waiting, the job's wait ends as canceled, and
// nothing it would have shown arrives afterwards.
TEST_F(MsgListRace, ClosingDuringAFetchCallsItOffAndNoResultArrives)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnMessageOne());
    MsgListCore& viewer = *open;
    server.HoldBack("TOP 2 0");
    viewer.NextClick();
    ASSERT_TRUE(WaitUntil([&] { return server.Saw("TOP 2 0"); }, 10000, 5));
    const std::size_t shownBefore = area.shown.size();

    viewer.CloseMsgClick();
    // The answer is still held back: only the cancel can have ended the job.
    EXPECT_TRUE(Line()->queue.WaitIdle(std::chrono::seconds(5)));
    ASSERT_NE(Line()->held, nullptr);
    EXPECT_EQ(Line()->held->LastFailure().lost, ECANCELED);
    EXPECT_FALSE(Line()->held->Connected);
    results.Run();
    EXPECT_EQ(area.shown.size(), shownBefore);
    EXPECT_EQ(viewer.CurrentIndex(), 1);
    EXPECT_EQ(host.statusPainted.end(),
              std::find_if(host.statusPainted.begin(), host.statusPainted.end(),
                           [](const std::string& s) { return s.find("ECANCELED") != std::string::npos || s.find("-Err") == 0; }));
}

// The double click returns while the session is still being opened (a
// second one opens nothing meanwhile); when that work is called off, as
// when the program ends, no viewer opens and reading ends as it would.
TEST_F(MsgListRace, ReadingCalledOffBeforeTheSessionIsThereOpensNoViewer)
{
    struct Windows : WindowOpener {
        int viewers = 0;
        bool ViewerOpen() const override { return false; }
        void OpenViewer(const ViewerMode&) override { ++viewers; }
        void ReapplyOnTop() override {}
        void OpenComposer(const ComposeMode&) override {}
        void OpenOptions() override {}
        bool OpenAccountWizard(TAccountList&) override { return false; }
    } windows;
    session.State().NbMsg = 3;
    server.HoldBack("STAT");
    ReadMailCommand(session, windows).FLAGDblClick();
    ASSERT_TRUE(WaitUntil([&] { return server.Saw("STAT"); }, 10000, 5));
    EXPECT_TRUE(session.State().ViewerSession);
    EXPECT_EQ(host.lastStatus, "reading message...");
    ReadMailCommand(session, windows).FLAGDblClick();

    session.Mail().CancelAll();
    ASSERT_TRUE(RunUntil([&] { return !session.State().ViewerSession; }));
    EXPECT_EQ(windows.viewers, 0);
    EXPECT_EQ(host.buttonsDisabled, 0);
}
