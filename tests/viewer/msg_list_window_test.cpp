#include "FakeCheckHost.h"
#include "platform/DesktopOpener.h"
#include "qt_app.h"
#include "question_answerer.h"
#include "skin/SkinLoader.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "controls/TImgBtn.h"
#include "controls/TPopupMenu.h"
#include "viewer/TMsgList.h"
#include "viewer/TTransparentMemo.h"
#include "watcher/core/ReadMailCommand.h"
#include "watcher/core/ViewerMailbox.h"
#include "HeldPop3.h"
#include "watcher/core/WatcherSession.h"
#include "SessionSettings.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QLabel>
#include <QTimer>

using mirla::test::ReadFile;
using mirla::test::TempDir;

namespace {

// Keeps every URL the window asks the desktop to open; program starts are ignored.
struct RecordingOpener : DesktopOpener {
    std::vector<std::string> urls;
    void OpenUrl(const std::string& url, Failed) override { urls.push_back(url); }
    void StartProgram(const std::string&, const std::vector<std::string>&, Failed) override {}
    void StartMailProgram(MailFailed) override {}
};

// The main window's side: records the composers asked for; a viewer asked
// for runs `open`.
struct RecordingWindows : WindowOpener {
    // Must be set before anything asks for a viewer, since OpenViewer calls it directly.
    std::function<void(const ViewerMode&)> open;
    std::vector<ComposeMode> composers;
    bool ViewerOpen() const override { return false; }
    void OpenViewer(const ViewerMode& mode) override { open(mode); }
    void ReapplyOnTop() override {}
    void OpenComposer(const ComposeMode& mode) override { composers.push_back(mode); }
    // A viewer asking for options or the wizard fails the test.
    void OpenOptions() override { ADD_FAILURE() << "a viewer opens no options dialog"; }
    bool OpenAccountWizard(TAccountList&) override
    {
        ADD_FAILURE() << "a viewer opens no wizard";
        return false;
    }
};

class MsgListWindow : public ::testing::Test {
protected:
    // Each test needs a Qt application and the built Default skin, with settings kept in the
    // test's own Mirla.ini. The message bitmap must load, since the window's size and outline come
    // from it.
    void SetUp() override
    {
        ensureQtApp();
        skin.setSkinPath(std::string(MIRLA_TEST_BINARY_DIR) + "/share/mirla/skins/Default/");
        skin.setSettingsFile(dir.Path() + "/Mirla.ini");
        ASSERT_TRUE(skin.LoadSkin());
        ASSERT_FALSE(skin.data().MsgBitmap.isNull());
    }

    // A note window unless told otherwise.
    std::unique_ptr<TMsgList> Open(ViewerMode mode = ViewerMode::Note(WatcherState::NoAccount, {}))
    {
        auto w = std::make_unique<TMsgList>(session, skin.data(), opener, windows, std::move(mode), false);
        // The hook is set before show; from then on `messages` collects whatever the window
        // reports.
        w->ShowMessage = [this](const std::string& m) { messages.push_back(m); };
        w->show();
        // Waits until the window is on screen, so its position, size and mask hold their final
        // values.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }

    // dir comes first because the session takes its path and SetUp puts the skin's settings file
    // in it.
    TempDir dir;
    FakeCheckHost host;
    WatcherSession session {dir.Path(), host};
    SkinLoader skin;
    RecordingWindows windows;
    RecordingOpener opener;
    std::vector<std::string> messages;
};

} // namespace

TEST_F(MsgListWindow, TakesItsPlaceSizeOutlineAndButtonsFromTheSkin)
{
    ViewerLayout& v = skin.data().Viewer;
    // A negative x must be clamped to 0 on opening, and the skin value is rewritten with it.
    v.memo_posx = -5;
    v.memo_posy = 120;
    // "Bold Italic" turns on both the bold and italic flags of the text area's font.
    v.fontstyle = "Bold Italic";
    auto w = Open();
    EXPECT_EQ(v.memo_posx, 0);
    EXPECT_EQ(w->pos(), QPoint(0, 120));
    const QImage& bitmap = skin.data().MsgBitmap;
    // The window takes the bitmap's size, and the text area takes the skin's memo rectangle.
    EXPECT_EQ(w->size(), bitmap.size());
    EXPECT_EQ(w->Mess->geometry(), QRect(v.memo_x, v.memo_y, v.memo_width, v.memo_height));
    EXPECT_TRUE(w->Mess->font().bold());
    EXPECT_TRUE(w->Mess->font().italic());
    // The outline leaves out exactly the magenta pixels.
    const QRegion mask = w->mask();
    // Checks the top-left corner, the centre and the top-right corner: each is inside the mask
    // exactly when its pixel is not pure magenta (255, 0, 255).
    for (QPoint p : {QPoint(0, 0), QPoint(bitmap.width() / 2, bitmap.height() / 2), QPoint(bitmap.width() - 1, 0)})
        EXPECT_EQ(mask.contains(p), bitmap.pixelColor(p) != QColor(255, 0, 255)) << p.x() << "," << p.y();
    struct Btn {
        TImgBtn* button;
        const ViewerButton& skin;
    };
    // Each of the five buttons sits at its skin position and shows the skin's normal picture off
    // and its select picture on. A width over 1 pixel shows the picture loaded.
    for (const Btn& b : {Btn{w->PrevBtn, v.PrevBtn}, Btn{w->NextBtn, v.NextBtn}, Btn{w->ReplyBtn, v.ReplyBtn},
                         Btn{w->DeleteBtn, v.DeleteBtn}, Btn{w->ExitBtn, v.ExitBtn}}) {
        EXPECT_EQ(b.button->pos(), QPoint(b.skin.pos.x, b.skin.pos.y)) << b.button->objectName().toStdString();
        EXPECT_EQ(b.button->PicOff(), b.skin.normal);
        EXPECT_EQ(b.button->PicOn(), b.skin.select);
        EXPECT_GT(b.button->width(), 1);
    }
    // A good skin reports nothing.
    EXPECT_TRUE(messages.empty());

    // Hints on the main status line, and back to "notepad".
    emit w->PrevBtn->mouseEnter();
    // Hovering a button puts its hint on the main status line through the host; leaving it
    // restores the window's own name.
    EXPECT_EQ(host.lastStatus, "previous message");
    emit w->PrevBtn->mouseLeave();
    EXPECT_EQ(host.lastStatus, "notepad");

    // Closing keeps the position for the next opening.
    w->move(40, 60);
    // CloseMsgClick hides the window rather than destroying it. After it, the skin's position
    // fields hold where the window was moved.
    w->CloseMsgClick();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(QPoint(v.memo_posx, v.memo_posy), w->pos());
}

// Closing the note window with typed text asks first (the close button and
// the window manager's close alike): No keeps the window and the text, Yes
// closes it. With nothing typed it closes unasked.
TEST_F(MsgListWindow, ClosingWithTypedTextAsksFirst)
{
    QuestionAnswerer answerer;
    // Both ways of closing: the Exit button, and a close event as the window manager sends one.
    const std::function<void(TMsgList&)> closes[] = {
        [](TMsgList& w) { emit w.ExitBtn->clicked(); },
        [](TMsgList& w) { w.close(); },
    };
    for (const auto& close : closes) {
        auto w = Open();
        QTest::keyClicks(w->Mess, "call Bob");
        // No first: one box is shown, and the window and its typed line stay.
        answerer.Answer(QMessageBox::No);
        const int asked = answerer.asked;
        close(*w);
        EXPECT_EQ(answerer.asked, asked + 1);
        EXPECT_EQ(answerer.text, QString::fromUtf8("要放棄已輸入的內容嗎?"));
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->Mess->Lines().ToVector(), std::vector<std::string> {"call Bob"});
        // Yes to the same box then closes the window.
        answerer.Answer(QMessageBox::Yes);
        close(*w);
        EXPECT_FALSE(w->isVisible());
    }
    // A fresh window with nothing typed closes without a box.
    auto w = Open();
    const int asked = answerer.asked;
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(answerer.asked, asked);
}

// The bin asks before it deletes on the server, with a "don't ask again"
// box: a no (even with the box ticked) leaves the message, a yes with the
// box ticked deletes it and keeps the choice in Mirla.ini.
TEST_F(MsgListWindow, DeleteAsksWithDontAskAgain)
{
    // A real server holds two messages for alice. The session checks once with a 10 s timeout, so
    // the count is 2 before the viewer opens.
    mirla::test::DovecotServer server;
    for (const char* subject : {"one", "two"})
        server.Deliver("alice", std::string("From: a@example.org\r\nSubject: ") + subject + "\r\n\r\nbody\r\n");
    session.Lists().AccountList.Append("mail",
                                     mirla::test::LoopbackAccount("mail", "alice", "alice-pw", server.Port()));
    mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.timeout = 10000; });
    session.Cycle().ConnectLine();
    session.Cycle().CheckAccount(true, false);
    ASSERT_EQ(session.State().NbMsg, 2);

    QuestionAnswerer answerer;
    // The viewer is opened through ReadMailCommand below, by way of this main-window side. Every
    // viewer check runs inside the callback while the window exists.
    windows.open = [&](const ViewerMode& mode) {
        auto w = std::make_unique<TMsgList>(session, skin.data(), opener, windows, mode, false);
        w->Start();
        w->show();
        // The second argument ticks the "don't ask again" box. Even so, No leaves message one on
        // screen and confirm_delete on.
        answerer.Answer(QMessageBox::No, true);
        emit w->DeleteBtn->clicked();
        EXPECT_EQ(answerer.asked, 1);
        EXPECT_EQ(answerer.text, QString::fromUtf8("要從伺服器刪除這封郵件嗎?"));
        EXPECT_EQ(answerer.checkText, QString::fromUtf8("不要再詢問"));
        // The third shown line is the subject, so it tells which message is on screen.
        EXPECT_EQ(w->Mess->Lines()[2], "主旨 : one");
        EXPECT_TRUE(session.Config().confirm_delete);
        // Yes with the box ticked deletes message one, moves to message two and turns
        // confirm_delete off.
        answerer.Answer(QMessageBox::Yes, true);
        emit w->DeleteBtn->clicked();
        EXPECT_EQ(answerer.asked, 2);
        EXPECT_EQ(w->Mess->Lines()[2], "主旨 : two");

        // With the built-in composer a reply asks the main window for a
        // composer answering the message on screen, from the account read.
        mirla::test::ChangeConfig(session, [&](Settings& cfg) { cfg.qomail = true; });
        emit w->ReplyBtn->clicked();
        EXPECT_EQ(w->Mess->Lines()[2], "主旨 : two");
        EXPECT_EQ(windows.composers.size(), 1u);
        // Guarded so that a missing composer only fails the size check, instead of indexing an
        // empty vector.
        if (!windows.composers.empty()) {
            EXPECT_EQ(windows.composers[0].kind, ComposeMode::Kind::Reply);
            // `answered` must point at the core's current message itself, and sender 0 is the
            // account the mail was read from.
            EXPECT_EQ(windows.composers[0].answered, &w->Core().Mesg());
            EXPECT_EQ(windows.composers[0].sender, 0);
        }
        w->CloseMsgClick();
    };
    // Reads mail as a double click on the flag would. Afterwards the server holds one message, and
    // Mirla.ini records confirm_delete = 0 with CR LF breaks.
    ReadMailCommand(session, windows).FLAGDblClick();
    EXPECT_EQ(server.Messages("alice").size(), 1u);
    EXPECT_NE(ReadFile(dir.Path() + "/Mirla.ini").find("\r\nconfirm_delete = 0\r\n"), std::string::npos);
}

TEST_F(MsgListWindow, ABrokenButtonPictureIsSaidAndTheWindowStillOpens)
{
    // Points the Reply button's normal picture at a file that does not exist.
    skin.data().Viewer.ReplyBtn.normal = dir.Path() + "/missing.bmp";
    auto w = Open();
    // The error is reported once through ShowMessage, and the window still shows.
    EXPECT_EQ(messages, std::vector<std::string> {"-Err :  Invalid SKIN.INI, check the bitmaps."});
    EXPECT_TRUE(w->isVisible());
    // Next is set before Reply and keeps its picture.
    EXPECT_EQ(w->NextBtn->PicOff(), skin.data().Viewer.NextBtn.normal);
    EXPECT_TRUE(w->DeleteBtn->PicOff().empty());  // the buttons after it are not set
}

TEST_F(MsgListWindow, NoteWindowMenuPagingAndSavingText)
{
    auto w = Open();
    // 80 lines, more than the area shows, so paging has room to move.
    std::vector<std::string> lines;
    for (int i = 0; i < 80; ++i)
        lines.push_back("第 " + std::to_string(i) + " 行");
    w->Mess->SetLines(lines);

    // MnuMsgPopup refreshes the entries. In a note window the mail entries are off, open and
    // save-as are on, and quick save is off while no file has been saved.
    w->MnuMsgPopup();
    EXPECT_FALSE(w->Readmail->isEnabled());
    EXPECT_FALSE(w->ReadAllMail->isEnabled());
    EXPECT_TRUE(w->OpenMemo->isEnabled());
    EXPECT_TRUE(w->SavMemo->isEnabled());
    EXPECT_FALSE(w->QuickSav->isEnabled());
    EXPECT_FALSE(w->Save->isEnabled());

    // Next and Prev page the text.
    QApplication::processEvents();
    w->NextClick();
    const int down = w->Mess->verticalScrollBar()->value();
    EXPECT_GT(down, 0);
    w->PrevClick();
    EXPECT_LT(w->Mess->verticalScrollBar()->value(), down);

    // Save as: ".txt" added with the text filter, the name kept with "all files".
    int filter = 0;
    // Stands in for the file dialog and returns the path and filter index picked: 0 for the text
    // filter, 1 for "all files".
    w->ChooseFile = [&](bool save, const std::string&, int, const std::string&) {
        EXPECT_TRUE(save);
        return TMsgList::FileChoice {dir.Path() + (filter == 0 ? "/note" : "/note.log"), filter};
    };
    // "/note" with the text filter is saved as note.txt, with CR LF after each line.
    w->SavMemoClick();
    const std::string start = "第 0 行\r\n第 1 行\r\n";
    EXPECT_EQ(ReadFile(dir.Path() + "/note.txt").substr(0, start.size()), start);
    filter = 1;
    // "/note.log" with "all files" keeps its name and gets the same bytes.
    w->SavMemoClick();
    EXPECT_EQ(ReadFile(dir.Path() + "/note.log"), ReadFile(dir.Path() + "/note.txt"));
    w->MnuMsgPopup();
    // Once a file is saved, quick save is on and names the last file saved.
    EXPECT_TRUE(w->QuickSav->isEnabled());
    EXPECT_EQ(w->QuickSav->text().toStdString(), "儲存 note.log");

    // Delete empties the note.
    w->DeleteClick();
    EXPECT_FALSE(w->Mess->HasLines());
}

// While a fetch waits on the server the window keeps handling events; the
// buttons and menu entries that act on the shown message are off, Close
// stays; all come back with the message.
TEST(MsgListWindowFetch, CommandsAreOffWhileAFetchRunsAndTheWindowKeepsDrawing)
{
    // Built by hand, not in the fixture, because this session needs a result poster: each fetch
    // result is queued to the Qt event loop, so results are handled from the loop.
    ensureQtApp();
    SkinLoader skin;
    TempDir dir;
    skin.setSkinPath(std::string(MIRLA_TEST_BINARY_DIR) + "/share/mirla/skins/Default/");
    skin.setSettingsFile(dir.Path() + "/Mirla.ini");
    ASSERT_TRUE(skin.LoadSkin());
    // A POP3 server that can hold back its answer to a chosen command.
    mirla::test::HeldPop3 server(2);
    FakeCheckHost host;
    WatcherSession session(dir.Path(), host, nullptr, [](std::function<void()> result) {
        QMetaObject::invokeMethod(qApp, std::move(result), Qt::QueuedConnection);
    });
    session.Lists().AccountList.Append("mail", mirla::test::LoopbackAccount("mail", "alice", "pw", server.Port()));
    // Selects the account just appended.
    session.State().CurAccount = 0;
    RecordingWindows windows;
    RecordingOpener opener;
    bool opened = false;
    // Opens the mailbox first, waiting up to 10 s, and sets NbMsg to the shown count so the viewer
    // has messages to page through.
    ViewerMailbox(session.Mail(), *session.Lists().AccountList.ObjectAt(0), session.Mail().Post(), nullptr)
        .Open(60000, std::nullopt, [&](const ViewerMailbox::Opened& o) {
            session.State().NbMsg = o.count.Shown();
            opened = true;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 10000));

    // Holding back TOP 1 0 stalls the first message's header fetch, so the window stays in its
    // working state.
    server.HoldBack("TOP 1 0");
    TMsgList w(session, skin.data(), opener, windows, ViewerMode::Mail(0, 1), false);
    w.Start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Waits until the server has received the command, so the fetch is really waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Saw("TOP 1 0"); }, 10000));
    // The event loop runs: a timer fires while the answer is held back.
    bool ticked = false;
    // A zero-delay timer that fires shows the loop keeps running while the fetch waits.
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 2000));
    for (TImgBtn* b : {w.PrevBtn, w.NextBtn, w.ReplyBtn, w.DeleteBtn})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    w.MnuMsgPopup();
    for (QAction* a : {w.Readmail, w.ReadAllMail, w.Save})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // Close stays available during the fetch.
    EXPECT_TRUE(w.ExitBtn->isEnabled());

    // Sends the held answer; the test then waits until the core stops working.
    server.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Core().Working(); }, 10000));
    EXPECT_EQ(w.Mess->Lines()[2], "主旨 : m1");
    for (TImgBtn* b : {w.PrevBtn, w.NextBtn, w.ReplyBtn, w.DeleteBtn})
        EXPECT_TRUE(b->isEnabled());
    // Position shows the current message and the count.
    EXPECT_EQ(w.Position->text().toStdString(), "1 / 2");
    w.CloseMsgClick();
    // Cancels any mail work still pending before the session goes out of scope.
    session.Mail().CancelAll();
}
