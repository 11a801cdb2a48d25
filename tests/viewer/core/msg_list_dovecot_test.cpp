#include "FakeCheckHost.h"
#include "FakeQoMailHost.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "viewer/core/MsgListCore.h"
#include "viewer/core/MsgListTexts.h"
#include "composer/core/QoMailCore.h"
#include "watcher/core/ReadMailCommand.h"
#include "watcher/core/WatcherSession.h"
#include "SessionSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using mirla::test::DovecotServer;
using mirla::test::ReadFile;
using mirla::test::TempDir;

namespace {

std::string Message(const std::string& subject, const std::string& body, const std::string& extraHeaders = "")
{
    return "From: Sender <sender@example.org>\r\nTo: alice@example.org\r\nSubject: " + subject +
           "\r\nDate: Tue, 4 Jun 2024 09:00:00 +0000\r\n" + extraHeaders + "\r\n" + body;
}

std::string NumberedLines(int n)
{
    std::string body;
    for (int i = 1; i <= n; ++i)
        body += "line " + std::to_string(i) + "\r\n";
    return body;
}

std::string WithAttachment(const std::string& subject)
{
    return Message(subject,
                   "--b\r\nContent-Type: text/plain\r\n\r\nsee the file\r\n"
                   "--b\r\nContent-Type: application/octet-stream; name=\"report.bin\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQ=\r\n--b--\r\n",
                   "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n");
}

// The viewer's text area and the desktop, as the rules drive them.
struct RecordingViewer : MsgListHost {
    std::vector<std::vector<std::string>> shown;  // every text the area was given
    std::vector<std::string> firstLines;          // progress lines
    std::vector<std::string> opened;
    std::vector<std::string> lines;               // the area now
    std::vector<std::string> positions;           // every "n / N" shown
    void ShowPosition(const std::string& p) override
    {
        if (positions.empty() || positions.back() != p)
            positions.push_back(p);
    }
    void ShowLines(const TTextLines& l) override
    {
        shown.push_back(l.ToVector());
        lines = shown.back();
    }
    void ReplaceFirstLine(const std::string& line) override
    {
        firstLines.push_back(line);
        if (lines.empty())
            lines.push_back(line);
        else
            lines.front() = line;
    }
    void OpenAddress(const std::string& url) override { opened.push_back(url); }
    TTextLines TypedLines() const override { return lines; }
    DeleteAnswer answer {true, false};   // what the user answers the delete question
    int deleteQuestions = 0;
    DeleteAnswer ConfirmDelete() override
    {
        ++deleteQuestions;
        return answer;
    }
    // The window passes the request on to the window opener.
    void OpenComposer(const ComposeMode& mode) override
    {
        composers.push_back(mode);
        if (onComposer)
            onComposer(mode);
    }
    std::vector<ComposeMode> composers;
    std::function<void(const ComposeMode&)> onComposer;
    bool EverShown(const std::string& line) const
    {
        return std::any_of(shown.begin(), shown.end(), [&](const std::vector<std::string>& l) {
            return std::find(l.begin(), l.end(), line) != l.end();
        });
    }
};

// A recording window opener: the viewer runs `script` while it is "open".
struct ScriptedMain : WindowOpener {
    WatcherSession* session = nullptr;
    RecordingViewer viewer;
    std::function<void(MsgListCore&)> script;
    int runs = 0, onTop = 0;
    std::vector<ViewerMode> viewers;
    bool ViewerOpen() const override { return false; }
    void OpenViewer(const ViewerMode& mode) override
    {
        ++runs;
        viewers.push_back(mode);
        MsgListCore core(*session, viewer, mode);
        core.Start();
        if (script)
            script(core);
        core.CloseMsgClick();
    }
    void ReapplyOnTop() override { ++onTop; }
    // Only the viewer asks for composers, through its window.
    void OpenComposer(const ComposeMode&) override { ADD_FAILURE() << "a composer not asked through the viewer"; }
    void OpenOptions() override { ADD_FAILURE() << "a viewer opens no options dialog"; }
    bool OpenAccountWizard(TAccountList&) override
    {
        ADD_FAILURE() << "a viewer opens no wizard";
        return false;
    }
};

class MsgListDovecot : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new DovecotServer({{"alice", "alice-pw"}, {"bob", "bob-pw"}}); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        server_->Clear("alice");
        server_->Clear("bob");
        session.Lists().AccountList.Append(
            "mail", mirla::test::LoopbackAccount("mail", "alice", "alice-pw", server_->Port()));
        mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.timeout = 10000; });
        main.session = &session;
    }

    // Delivers the messages and checks the account, as a tick would.
    void Deliver(const std::vector<std::string>& messages)
    {
        for (const std::string& m : messages)
            server_->Deliver("alice", m);
        session.Cycle().ConnectLine();
        session.Cycle().CheckAccount(true, false);
        ASSERT_EQ(session.State().NbMsg, int(messages.size()));
    }

    // The viewer's session, which its jobs leave on the account's line
    // (this test's session runs the jobs where they are posted).
    std::shared_ptr<TOrnPOP> Held()
    {
        return session.Mail().LineOf(*session.Lists().AccountList.ObjectAt(0))->held;
    }

    // Runs `during` once, on the viewer's session, when the server's next
    // reply line arrives: a click that comes while a fetch waits.
    void WhileFetching(std::function<void()> during)
    {
        Held()->OnReceiveTextFromSocket = [during = std::move(during)](MailConnection& pop, const std::string&) {
            const std::function<void()> once = during;  // outlives the event it clears
            pop.OnReceiveTextFromSocket = nullptr;
            once();
        };
    }

    // Double click on the flag; `script` runs in the open viewer.
    void ReadMail(std::function<void(MsgListCore&)> script)
    {
        main.script = std::move(script);
        host.statusPainted.clear();
        ReadMailCommand(session, main).FLAGDblClick();
    }

    static DovecotServer* server_;
    TempDir dir;
    FakeCheckHost host;
    WatcherSession session{dir.Path(), host};
    ScriptedMain main;
};

DovecotServer* MsgListDovecot::server_ = nullptr;

const std::vector<std::string> kHeader = {"寄件者:Sender", "位址 : sender@example.org"};

} // namespace

TEST_F(MsgListDovecot, OpensOnMessageOneAndPagesRoundTheMailbox)
{
    Deliver({Message("first", "one\r\n"), Message("second", "two\r\n"), Message("third", "three\r\n")});
    std::vector<int> visited;
    std::vector<std::string> subjects;
    ReadMail([&](MsgListCore& v) {
        auto note = [&] {
            visited.push_back(v.CurrentIndex());
            subjects.push_back(main.viewer.lines.at(2));
        };
        note();
        for (int i = 0; i < 3; ++i) {
            v.NextClick();
            note();
        }
        v.PrevClick();
        note();
        // The main status line said what the viewer does while it was open.
        EXPECT_EQ(host.statusPainted.front(), session.State().Line.StatusText);
        EXPECT_NE(std::find(host.statusPainted.begin(), host.statusPainted.end(), "reading message..."),
                  host.statusPainted.end());
    });
    EXPECT_EQ(visited, (std::vector<int> {1, 2, 3, 1, 3}));
    // The window shows where the message stands (nothing while one is fetched).
    EXPECT_EQ(main.viewer.positions, (std::vector<std::string> {"", "1 / 3", "", "2 / 3", "", "3 / 3", "", "1 / 3",
                                                                 "", "3 / 3"}));
    EXPECT_EQ(subjects, (std::vector<std::string> {"主旨 : first", "主旨 : second", "主旨 : third", "主旨 : first",
                                                    "主旨 : third"}));
    const std::vector<std::string> expected = {"寄件者:Sender", "位址 : sender@example.org", "主旨 : third",
                                               "日期 : Tue, 4 Jun 2024 09:00:00 +0000",
                                               main.viewer.lines.at(4), MsgListTexts::Separator, "three"};
    EXPECT_EQ(main.viewer.lines, expected);
    EXPECT_EQ(main.viewer.lines.at(4).rfind("大小 : ", 0), 0u);
    // The fetch reported its progress in the first line and on the status line.
    ASSERT_FALSE(main.viewer.firstLines.empty());
    EXPECT_EQ(main.viewer.firstLines.back().rfind("正在讀取... 100% 共 0K", 0), 0u);
    EXPECT_TRUE(main.viewer.EverShown(MsgListTexts::Waiting));

    // Closing the viewer ended the session and redrew the counts; nothing
    // was deleted and the buttons and timers came back.
    EXPECT_EQ(Held(), nullptr);
    EXPECT_EQ(main.onTop, 1);
    EXPECT_EQ(host.lastCount, "3");
    EXPECT_EQ(host.buttonsDisabled, 0);
    EXPECT_EQ(server_->Messages("alice").size(), 3u);
}

// The new-mail notification's action opens the newest message it
// announced, in the account it named (a check-all pass ended on another),
// found by its id though more mail came since; the flag still opens 1.
TEST_F(MsgListDovecot, NotificationActionOpensTheNewestAnnouncedMessage)
{
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.notify = true; });
    session.Lists().AccountList.Append("other",
                                     mirla::test::LoopbackAccount("other", "bob", "bob-pw", server_->Port()));
    server_->Deliver("bob", Message("bob's", "b\r\n"));
    Deliver({Message("first", "one\r\n"), Message("second", "two\r\n")});
    // Nothing announced yet: the action leaves it to the double click.
    EXPECT_FALSE(ReadMailCommand(session, main).ReadAnnounced());
    EXPECT_EQ(main.runs, 0);
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.checkall = true; });
    server_->Deliver("alice", Message("third", "three\r\n"));
    server_->Deliver("alice", Message("fourth", "four\r\n"));
    session.Cycle().TimerTimer();
    ASSERT_EQ(host.notes, (std::vector<std::pair<std::string, std::string>>{{"2 封新郵件", "mail"}}));
    ASSERT_EQ(session.State().CurAccount, 1);
    server_->Deliver("alice", Message("fifth", "five\r\n"));

    std::string subject;
    main.script = [&](MsgListCore& v) { subject = main.viewer.lines.at(2) + " #" + std::to_string(v.CurrentIndex()); };
    EXPECT_TRUE(ReadMailCommand(session, main).ReadAnnounced());
    EXPECT_EQ(main.viewers.back().kind, ViewerMode::Kind::Mail);
    EXPECT_EQ(main.viewers.back().account, 0);
    EXPECT_EQ(main.viewers.back().first, 4);
    EXPECT_EQ(subject, "主旨 : fourth #4");
    EXPECT_EQ(session.State().CurAccount, 0);

    ReadMail([&](MsgListCore& v) { subject = main.viewer.lines.at(2) + " #" + std::to_string(v.CurrentIndex()); });
    EXPECT_EQ(subject, "主旨 : first #1");
    EXPECT_EQ(server_->Messages("alice").size(), 5u);
}

TEST_F(MsgListDovecot, DeleteReconnectsAndShowsWhatTookThePlace)
{
    struct Case {
        int messages;
        int deleteAt;
        int shownAfter;
        std::string subjectAfter;
    };
    const Case cases[] = {
        {3, 3, 1, "主旨 : m1"},   // the last: back to the first
        {3, 2, 2, "主旨 : m3"},   // the middle: the next moved into its place
        {1, 1, 0, ""},            // the only one: no mail
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleteAt);
        server_->Clear("alice");
        main.viewer = RecordingViewer();
        std::vector<std::string> msgs;
        for (int i = 1; i <= c.messages; ++i)
            msgs.push_back(Message("m" + std::to_string(i), "body\r\n"));
        Deliver(msgs);
        ReadMail([&](MsgListCore& v) {
            while (v.CurrentIndex() != c.deleteAt)
                v.NextClick();
            v.DeleteClick();
            EXPECT_EQ(v.CurrentIndex(), c.shownAfter);
            if (c.shownAfter == 0)
                EXPECT_EQ(main.viewer.lines, std::vector<std::string> {"沒信 "});
            else
                EXPECT_EQ(main.viewer.lines.at(2), c.subjectAfter);
            // The main window's counter follows at once.
            EXPECT_EQ(host.lastCount, std::to_string(c.messages - 1));
        });
        EXPECT_EQ(server_->Messages("alice").size(), std::size_t(c.messages - 1));
        EXPECT_EQ(session.State().NbMsg, c.messages - 1);
        EXPECT_EQ(host.lastCount, std::to_string(c.messages - 1));
    }
}

// Delete asks first. A no deletes nothing, even once the session has ended
// (when the server carries out what it was told); a yes with "don't ask
// again" deletes and is kept in Mirla.ini, so the next delete goes unasked.
TEST_F(MsgListDovecot, DeleteAsksAndRemembersDontAskAgain)
{
    Deliver({Message("m1", "one\r\n"), Message("m2", "two\r\n"), Message("m3", "three\r\n")});
    ReadMail([&](MsgListCore& v) {
        main.viewer.answer = {false, true};   // no, with the box ticked
        v.DeleteClick();
        EXPECT_EQ(main.viewer.deleteQuestions, 1);
        EXPECT_EQ(main.viewer.lines.at(2), "主旨 : m1");
    });
    EXPECT_EQ(server_->Messages("alice").size(), 3u);
    EXPECT_EQ(session.State().NbMsg, 3);
    EXPECT_TRUE(session.Config().confirm_delete);
    EXPECT_EQ(ReadFile(dir.Path() + "/Mirla.ini").find("confirm_delete"), std::string::npos);

    main.viewer = RecordingViewer();
    ReadMail([&](MsgListCore& v) {
        v.DeleteClick();   // yes, box not ticked
        main.viewer.answer = {true, true};
        v.DeleteClick();
        EXPECT_EQ(main.viewer.deleteQuestions, 2);
        EXPECT_EQ(main.viewer.lines.at(2), "主旨 : m3");
        v.DeleteClick();
        EXPECT_EQ(main.viewer.deleteQuestions, 2);
        EXPECT_EQ(main.viewer.lines, std::vector<std::string> {"沒信 "});
    });
    EXPECT_TRUE(server_->Messages("alice").empty());
    EXPECT_FALSE(session.Config().confirm_delete);
    EXPECT_NE(ReadFile(dir.Path() + "/Mirla.ini").find("\r\nconfirm_delete = 0\r\n"), std::string::npos);
}

TEST_F(MsgListDovecot, WhatTheTextAreaHoldsFollowsTheSettings)
{
    std::string doctype = "one\r\ntwo\r\nthree\r\n<!DOCTYPE html>\r\n<html>five</html>\r\n";
    Deliver({Message("html", doctype), Message("long", NumberedLines(15)), WithAttachment("files"),
             Message("Cheap pills here", NumberedLines(2))});
    session.Lists().FilterList.Append("cheap pills");

    ReadMail([&](MsgListCore& v) {
        std::vector<std::string>& lines = main.viewer.lines;
        // DOCTYPE on the fourth line: three body lines, then the marker.
        ASSERT_EQ(lines.size(), 10u);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
                  (std::vector<std::string> {"one", "two", "three", "*** HTML EMAIL ***"}));

        // readlg with nblg 10: the notice, a blank line, ten lines.
        mirla::test::ChangeConfig(session, [&](Settings& cfg) {
            cfg.readlg = true;
            cfg.nblg = 10;
        });
        v.NextClick();
        ASSERT_EQ(lines.size(), 6u + 2 + 10);
        EXPECT_EQ(lines[6], "*** 10 lines read ***");
        EXPECT_EQ(lines[7], "");
        EXPECT_EQ(lines[8], "line 1");
        EXPECT_EQ(lines.back(), "line 10");

        // Part of a message with an attachment: named, but not to be saved;
        // the whole message is.
        v.NextClick();
        EXPECT_EQ(lines[6], "report.bin ");
        EXPECT_EQ(lines[7], MsgListTexts::Separator);
        EXPECT_FALSE(v.MnuMsgPopup(true).Save);
        EXPECT_TRUE(v.MnuMsgPopup(true).ReadAllMail);
        v.ReadAllMailClick();
        EXPECT_TRUE(v.MnuMsgPopup(true).Save);
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "*** 10 lines read ***"), lines.end());
        EXPECT_TRUE(session.Config().readlg);  // restored after the call
        const std::string saved = dir.Path() + "/report.bin";
        EXPECT_TRUE(v.SaveAttachment(0, saved));
        EXPECT_EQ(ReadFile(saved), std::string("\x00\x01\x02\x03\x04", 5));

        // Filtered: the notice; reading it in full shows the text.
        mirla::test::ChangeConfig(session, [&](Settings& cfg) {
            cfg.filter = true;
            cfg.readlg = false;
        });
        v.NextClick();
        ASSERT_EQ(lines.size(), 11u);
        EXPECT_EQ(lines[0], "***** FILTERED MESSAGE ! *****");
        EXPECT_EQ(lines[3], "主旨 : Cheap pills here");
        EXPECT_EQ(lines[6], "***** FILTERED MESSAGE ! *****");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.end()),
                  (std::vector<std::string> {"Click on the button Delete", "or select Read Mail/Full Mail",
                                             "in the popup menu"}));
        v.readmailClick();
        EXPECT_EQ(lines[2], "主旨 : Cheap pills here");
        EXPECT_EQ(lines.back(), "line 2");

        // Headers only: no waiting text, no body; Read Mail fetches it.
        mirla::test::ChangeConfig(session, [&](Settings& cfg) {
            cfg.filter = false;
            cfg.header_only = true;
        });
        main.viewer.shown.clear();
        v.NextClick();
        EXPECT_EQ(v.CurrentIndex(), 1);
        EXPECT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines.back(), MsgListTexts::Separator);
        EXPECT_FALSE(main.viewer.EverShown(MsgListTexts::Waiting));
        v.readmailClick();
        EXPECT_EQ(lines.back(), "*** HTML EMAIL ***");

        // Reply: the sender's address to the desktop's mail program.
        v.ReplyClick();
        EXPECT_EQ(main.viewer.opened, std::vector<std::string> {"mailto:sender@example.org"});
        // With the built-in composer on, the composer answers instead.
        mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.qomail = true; });
        v.ReplyClick();
        mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.qomail = false; });
        ASSERT_EQ(main.viewer.composers.size(), 1u);
        // A reply to the message on screen, from the account read.
        EXPECT_EQ(main.viewer.composers[0].kind, ComposeMode::Kind::Reply);
        EXPECT_EQ(main.viewer.composers[0].answered, &v.Mesg());
        EXPECT_EQ(main.viewer.composers[0].sender, main.viewers.back().account);
        EXPECT_EQ(main.viewer.opened.size(), 1u);
    });
    EXPECT_EQ(server_->Messages("alice").size(), 4u);
}

TEST_F(MsgListDovecot, ANoticeDuringTheFetchOrALostSessionEndReading)
{
    Deliver({Message("a", "x\r\n"), Message("b", "y\r\n")});
    ReadMail([&](MsgListCore& v) {
        // The connection is gone: the commands show the timeout text.
        Held()->Quit();
        v.NextClick();
        EXPECT_EQ(main.viewer.lines, std::vector<std::string> {"-Err : timeout"});
    });
    ReadMail([&](MsgListCore& v) {
        // Something put a notice up while the headers came: the session ends
        // and the window becomes a note window.
        WhileFetching([&] { session.State().Line.PendingNotice = "Run mail client"; });
        v.readmailClick();  // a full read does not look
        EXPECT_FALSE(session.State().SessionClosed);
        WhileFetching([&] { session.State().Line.PendingNotice = "Run mail client"; });
        v.ShowMessageAt(2, false);
        EXPECT_EQ(main.viewer.lines, std::vector<std::string> {"郵件已經讀取 !         "});
        EXPECT_TRUE(session.State().SessionClosed);
        EXPECT_TRUE(session.State().Line.PendingNotice.empty());
        EXPECT_EQ(host.lastStatus, "notepad");
        EXPECT_EQ(Held(), nullptr);
        EXPECT_TRUE(v.NotepadMode());
        EXPECT_EQ(v.NextClick(), MsgListCore::Paging::PageDown);
        EXPECT_EQ(v.PrevClick(), MsgListCore::Paging::PageUp);
    });
    EXPECT_EQ(server_->Messages("alice").size(), 2u);
}

TEST_F(MsgListDovecot, WithoutMailTheViewerIsANoteWindow)
{
    Deliver({});
    main.script = [&](MsgListCore& v) {
        const MsgMenuState m = v.MnuMsgPopup(false);
        EXPECT_FALSE(m.Readmail);
        EXPECT_FALSE(m.ReadAllMail);
        EXPECT_TRUE(m.OpenMemo);
        EXPECT_FALSE(m.SavMemo);
        EXPECT_FALSE(m.QuickSav);
        EXPECT_EQ(m.QuickSavCaption, "儲存");

        // Save as: ".txt" added only with the text-file filter.
        EXPECT_EQ(MsgListCore::SavMemoName(dir.Path() + "/note", true), dir.Path() + "/note.txt");
        EXPECT_EQ(MsgListCore::SavMemoName(dir.Path() + "/note.TXT", true), dir.Path() + "/note.TXT");
        EXPECT_EQ(MsgListCore::SavMemoName(dir.Path() + "/note", false), dir.Path() + "/note");
        const std::string file = dir.Path() + "/note.txt";
        EXPECT_TRUE(v.SavMemo(file, {"第一行", "", "third"}));
        EXPECT_EQ(ReadFile(file), "第一行\r\n\r\nthird\r\n");
        const MsgMenuState saved = v.MnuMsgPopup(true);
        EXPECT_TRUE(saved.QuickSav);
        EXPECT_EQ(saved.QuickSavCaption, "儲存 note.txt");
        EXPECT_TRUE(v.QuickSav({"changed"}));
        EXPECT_EQ(ReadFile(file), "changed\r\n");

        // Opening a Big5 file shows it in UTF-8; it becomes the quick-save file.
        const std::string big5 = dir.Path() + "/old.txt";
        mirla::test::WriteFile(big5, "\xA4\xA4\xA4\xE5\r\nabc\r\n");
        v.OpenMemo(big5);
        EXPECT_EQ(main.viewer.lines, (std::vector<std::string> {"中文", "abc"}));
        EXPECT_EQ(v.MemoFile(), big5);
        v.OpenMemo(dir.Path() + "/missing.txt");
        EXPECT_EQ(v.MemoFile(), "");
        // A file that cannot be written is said on the status line.
        EXPECT_FALSE(v.SavMemo(dir.Path() + "/no/such/folder.txt", {"x"}));
        EXPECT_EQ(host.lastStatus, "-Err : 無法儲存 " + dir.Path() + "/no/such/folder.txt");

        // Delete empties the note; Reply does nothing.
        v.DeleteClick();
        EXPECT_TRUE(main.viewer.lines.empty());
        EXPECT_EQ(v.MemoFile(), "");
        v.ReplyClick();
        EXPECT_TRUE(main.viewer.opened.empty());
    };
    ReadMailCommand(session, main).FLAGDblClick();
    EXPECT_EQ(main.runs, 1);
    EXPECT_EQ(main.viewers.back().kind, ViewerMode::Kind::Note);
    EXPECT_EQ(main.viewers.back().notice, "");   // online, no mail: nothing to explain
    EXPECT_TRUE(main.viewer.positions.empty() || main.viewer.positions.back().empty());
    EXPECT_TRUE(session.State().SessionClosed);
    EXPECT_NE(std::find(host.statusPainted.begin(), host.statusPainted.end(), "notepad"), host.statusPainted.end());
}

// Offline the double click still opens the note window, which says why
// there is no mail in it.
TEST_F(MsgListDovecot, OfflineTheNoteWindowSaysWhy)
{
    server_->Deliver("alice", Message("waiting", "x\r\n"));
    session.State().NetOnline = false;
    session.State().NbMsg = 1;
    session.State().CurAccount = 0;
    ReadMailCommand(session, main).FLAGDblClick();
    EXPECT_EQ(main.runs, 1);
    EXPECT_EQ(main.viewers.back().kind, ViewerMode::Kind::Note);
    EXPECT_EQ(main.viewers.back().notice, CheckTexts::OfflineNote);
    EXPECT_NE(std::string(CheckTexts::OfflineNote).find("未連線"), std::string::npos);
}

// The sender's name shows without the quotes of its header.
TEST_F(MsgListDovecot, SenderNameShowsWithoutItsQuotes)
{
    server_->Deliver("alice", "From: \"Chen \\\"DW\\\" Dawen\" <chen@example.org>\r\nSubject: hi\r\n\r\nbody\r\n");
    server_->Deliver("alice", "From: =?UTF-8?B?" "6Zmz5aSn5paH" "?= <chen@example.org>\r\nSubject: hi\r\n\r\nbody\r\n");
    session.Cycle().ConnectLine();
    session.Cycle().CheckAccount(true, false);
    ASSERT_EQ(session.State().NbMsg, 2);
    std::vector<std::string> names;
    ReadMail([&](MsgListCore& v) {
        names.push_back(main.viewer.lines.at(0));
        v.NextClick();
        names.push_back(main.viewer.lines.at(0));
    });
    EXPECT_EQ(names, (std::vector<std::string> {"寄件者:Chen \"DW\" Dawen", "寄件者:陳大文"}));
}

TEST_F(MsgListDovecot, HostileMessagesShowWhatTheyCan)
{
    // A 10 MB line, binary garbage, a charset nobody knows, a cut encoded
    // word, and more attachments than the parser keeps.
    const std::string endless(10u << 20, 'x');
    std::string raw = "From: x@example.org\r\nSubject: =?utf-8?B?5Lit\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                      "--b\r\nContent-Type: text/plain; charset=x-klingon\r\n\r\n" +
                      endless + "\r\nbin\x01\x02\xFF\xFE\x7F end\r\n";
    for (int i = 0; i < 3000; ++i)
        raw += "--b\r\nContent-Type: application/octet-stream; name=\"f" + std::to_string(i) +
               "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAA==\r\n";
    raw += "--b--\r\n";
    Deliver({raw});
    ReadMail([&](MsgListCore& v) {
        v.ReadAllMailClick();
        const std::vector<std::string>& lines = main.viewer.lines;
        ASSERT_GT(lines.size(), 10u);
        EXPECT_EQ(lines[2], "主旨 : =?utf-8?B?5Lit");
        // The parser's cap on attachments, all named on one line.
        EXPECT_EQ(std::count(lines[6].begin(), lines[6].end(), ' '), 1000);
        EXPECT_EQ(lines[6].rfind("f0 f1 ", 0), 0u);
        // The endless line in pieces up to the text area's cap, then the
        // notice that the text was cut.
        std::string joined;
        std::size_t i = 8;
        for (; i < lines.size() && !lines[i].empty() && lines[i][0] == 'x'; ++i) {
            EXPECT_LE(lines[i].size(), MsgListCore::kMaxShownLine);
            joined += lines[i];
        }
        EXPECT_GE(joined.size(), MsgListCore::kMaxShownBytes - 1000);
        EXPECT_LE(joined.size(), MsgListCore::kMaxShownBytes);
        EXPECT_EQ(joined, endless.substr(0, joined.size()));
        ASSERT_EQ(i + 1, lines.size());
        EXPECT_EQ(lines[i], MsgListTexts::TextCut);
    });
}

// Clicks that arrive while the next message is fetched are refused; Delete
// never takes the number that is still coming.
TEST_F(MsgListDovecot, CommandsDuringAFetchActOnNothingHalfShown)
{
    enum Click { Delete, Reply, Next };
    for (Click click : {Delete, Reply, Next}) {
        SCOPED_TRACE(int(click));
        server_->Clear("alice");
        main.viewer = RecordingViewer();
        Deliver({Message("m1", "one\r\n"), Message("m2", "two\r\n"), Message("m3", "three\r\n")});
        int during = -1;
        ReadMail([&](MsgListCore& v) {
            WhileFetching([&] {
                during = v.CurrentIndex();
                switch (click) {
                case Delete: v.DeleteClick(); break;
                case Reply: v.ReplyClick(); break;
                case Next: v.NextClick(); break;
                }
            });
            v.NextClick();
            EXPECT_EQ(v.CurrentIndex(), 2);
            EXPECT_EQ(main.viewer.lines.at(2), "主旨 : m2");
        });
        EXPECT_EQ(during, 1);
        EXPECT_TRUE(main.viewer.opened.empty());
        EXPECT_EQ(server_->Messages("alice").size(), 3u);
    }
}

// Another client changed the mailbox and the viewer's client is in a new
// session: number 1 now holds a message the user never saw, and Delete
// leaves it, says so in one line and shows what number 1 holds now; once
// seen, that one can go.
TEST_F(MsgListDovecot, DeleteConfirmsTheNumberStillHoldsTheShownMessage)
{
    Deliver({Message("seen", "one\r\n"), Message("unseen", "two\r\n")});
    ReadMail([&](MsgListCore& v) {
        ASSERT_EQ(main.viewer.lines.at(2), "主旨 : seen");
        TOrnPOP& held = *Held();
        held.Quit();
        TOrnPOP other;
        other.Host = "127.0.0.1";
        other.Port = std::to_string(server_->Port());
        other.UserId = "alice";
        other.UserPasswd = "alice-pw";
        other.Connect();
        ASSERT_TRUE(other.Login());
        other.Delete(1);
        other.Quit();
        held.Connect();
        ASSERT_TRUE(held.Login());
        const std::optional<TOrnPOP::TStat> stat = held.Stat();
        ASSERT_TRUE(stat);
        ASSERT_EQ(stat->Count, 1u);

        main.viewer.shown.clear();
        v.DeleteClick();
        ASSERT_FALSE(main.viewer.shown.empty());
        EXPECT_EQ(main.viewer.shown.front(), std::vector<std::string> {MsgListTexts::NotDeleted});
        ASSERT_GE(main.viewer.lines.size(), 4u);
        EXPECT_EQ(main.viewer.lines[0], MsgListTexts::NotDeleted);
        EXPECT_EQ(main.viewer.lines[3], "主旨 : unseen");
        EXPECT_EQ(v.CurrentIndex(), 1);
        EXPECT_EQ(main.viewer.positions.back(), "1 / 1");
        EXPECT_EQ(server_->Messages("alice").size(), 1u);
        v.DeleteClick();
        EXPECT_EQ(main.viewer.lines, std::vector<std::string> {"沒信 "});
    });
    EXPECT_TRUE(server_->Messages("alice").empty());
}

// With headers only, a header fetch that fails shows no earlier message's
// subject under the new number.
TEST_F(MsgListDovecot, AFailedHeaderFetchShowsNoEarlierMessage)
{
    Deliver({Message("first", "one\r\n")});
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.header_only = true; });
    ReadMail([&](MsgListCore& v) {
        ASSERT_EQ(main.viewer.lines.at(2), "主旨 : first");
        v.ShowMessageAt(7, false);   // the server has no message 7
        EXPECT_EQ(main.viewer.lines, std::vector<std::string> {MsgListTexts::Timeout});
        // The failed fetch ended the session; Delete starts a new one and
        // deletes nothing it did not show.
        v.DeleteClick();
        EXPECT_EQ(main.viewer.lines.at(2), "主旨 : first");
    });
    EXPECT_EQ(server_->Messages("alice").size(), 1u);
}

// A composer closing, the check tick, the check button, the account menu
// and a second double click all find the viewer's session on the client and
// leave it: the viewer deletes in its own account afterwards.
TEST_F(MsgListDovecot, NoCheckRunsInsideTheViewersSession)
{
    session.Lists().AccountList.Append("other",
                                     mirla::test::LoopbackAccount("other", "bob", "bob-pw", server_->Port()));
    server_->Deliver("bob", Message("bob's", "b\r\n"));
    Deliver({Message("m1", "one\r\n"), Message("m2", "two\r\n")});
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.autocheck = true; });
    ReadMail([&](MsgListCore& v) {
        FakeQoMailHost ui;
        QoMailCore composer(session, ComposeMode::Reply(v.Mesg(), 0), ui);
        composer.FormShow();
        composer.FormClose();
        EXPECT_FALSE(host.checkTimer);
        session.Cycle().TimerTimer();
        session.Cycle().RefreshBtnLeftPress();
        session.Cycle().MnuClick(1);
        session.Cycle().MnuClick(CheckCycle::CheckAllTag);
        ASSERT_NE(Held(), nullptr);
        EXPECT_TRUE(Held()->Connected);
        EXPECT_EQ(session.State().CurAccount, 0);
        v.DeleteClick();
        EXPECT_EQ(main.viewer.lines.at(2), "主旨 : m2");
    });
    EXPECT_EQ(server_->Messages("alice").size(), 1u);
    EXPECT_EQ(server_->Messages("bob").size(), 1u);
    // Reading is over: the timer runs again.
    EXPECT_TRUE(host.checkTimer);

    // A double click while the first one's session connects opens nothing.
    main.runs = 0;
    session.Mail().MakeClient = [&] {
        auto pop = std::make_shared<TOrnPOP>();
        pop->OnConnect = [&](MailConnection&) { ReadMailCommand(session, main).FLAGDblClick(); };
        return pop;
    };
    ReadMail(nullptr);
    session.Mail().MakeClient = nullptr;
    EXPECT_EQ(main.runs, 1);
}

// Reply from a note window with the composer on: it is still a note window
// when the composer has closed, and its text is kept.
TEST_F(MsgListDovecot, AReplyFromANoteWindowKeepsTheNote)
{
    Deliver({});
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.qomail = true; });
    main.script = [&](MsgListCore& v) {
        v.ShowText({"my note"});
        FakeQoMailHost ui;
        main.viewer.onComposer = [&](const ComposeMode& mode) {
            QoMailCore composer(session, mode, ui);
            composer.FormShow();
            composer.FormClose();
        };
        v.ReplyClick();
        ASSERT_EQ(main.viewer.composers.size(), 1u);
        // A new message: a note window has no message to answer.
        EXPECT_EQ(main.viewer.composers[0].kind, ComposeMode::Kind::New);
        EXPECT_TRUE(v.NotepadMode());
        EXPECT_EQ(v.NextClick(), MsgListCore::Paging::PageDown);
        EXPECT_EQ(main.viewer.lines, std::vector<std::string> {"my note"});
    };
    ReadMailCommand(session, main).FLAGDblClick();
    EXPECT_TRUE(session.State().SessionClosed);
}

// The sender's address reaches the mail program as an address only: its
// "?" and "&" cannot add a body or an attachment.
TEST_F(MsgListDovecot, ReplyEncodesTheAddressForTheMailProgram)
{
    Deliver({"From: Eve <a@example.org?attach=/etc/passwd&body=hi>\r\nSubject: x\r\n\r\nbody\r\n"});
    ReadMail([&](MsgListCore& v) { v.ReplyClick(); });
    EXPECT_EQ(main.viewer.opened,
              std::vector<std::string> {"mailto:a@example.org%3Fattach%3D%2Fetc%2Fpasswd%26body%3Dhi"});
}
