// The composer window on the offscreen platform: what a drop from a file
// manager or a browser reports, drops on the window's controls, Escape in
// an address field, the layout rules on resize, and the send state shown.
#include "FakeCheckHost.h"
#include "QtTestApp.h"
#include "TestServers.h"
#include "WaitUntil.h"
#include "composer/TDragFromShell.h"
#include "composer/TQoMail.h"
#include "config/TPOPAcc.h"
#include "controls/TNextComboBox.h"
#include "controls/TNextGrpBox.h"
#include "question_answerer.h"
#include "watcher/core/WatcherSession.h"
#include "SessionSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <chrono>

#include <unistd.h>

using mirla::test::TempDir;
using mirla::test::WriteFile;

namespace {

// Copies the string's UTF-16 code units as raw bytes, two per unit in host byte order, with no
// terminator or byte-order mark. The text/x-moz-url payloads below are built this way, and each
// one is a URL, a newline, then a title.
QByteArray Utf16(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// One drag payload and its expected result. `fill` puts the payload's formats into the QMimeData.
// `reported` says whether DroppedItem must return a value. When it does, `name` and `link` are the
// expected fields.
struct DropCase {
    const char* what;
    std::function<void(QMimeData&)> fill;
    bool reported;
    QString name, link;
};

}  // namespace

// The cases set the precedence DroppedItem must keep. Local files give the first path as the name
// and an empty link. A moz-url or _NETSCAPE_URL entry gives its title line as the name and its URL
// as the link, even when a plain URL list is present too. A bare URL with no title falls back to
// its last path segment. Plain text alone, or no data, is not reported.
TEST(DragFromShell, ReportsTheFirstFileOrALinkWithItsTitle)
{
    EnsureQtApp<QApplication>();
    const DropCase cases[] = {
        {"three files", [](QMimeData& d) {
             d.setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl::fromLocalFile("/tmp/b.txt"),
                        QUrl::fromLocalFile("/tmp/c.txt")});
         }, true, "/tmp/a b.txt", ""},
        {"firefox link", [](QMimeData& d) {
             d.setUrls({QUrl("https://example.org/page")});
             d.setData("text/x-moz-url", Utf16("https://example.org/page\n範例頁面"));
         }, true, "範例頁面", "https://example.org/page"},
        {"moz-url alone", [](QMimeData& d) { d.setData("text/x-moz-url", Utf16("https://example.org/\nHome")); },
         true, "Home", "https://example.org/"},
        {"netscape url", [](QMimeData& d) { d.setData("_NETSCAPE_URL", "https://example.org/x.html\nX"); }, true,
         "X", "https://example.org/x.html"},
        {"link without title", [](QMimeData& d) { d.setUrls({QUrl("https://example.org/doc.pdf")}); }, true,
         "doc.pdf", "https://example.org/doc.pdf"},
        {"plain text", [](QMimeData& d) { d.setText("just words"); }, false, "", ""},
        {"nothing", [](QMimeData&) {}, false, "", ""},
    };
    for (const DropCase& c : cases) {
        QMimeData data;
        c.fill(data);
        const auto item = TDragFromShell::DroppedItem(data);
        ASSERT_EQ(item.has_value(), c.reported) << c.what;
        if (item) {
            EXPECT_EQ(item->name, c.name) << c.what;
            EXPECT_EQ(item->link, c.link) << c.what;
        }
    }
    // Constructing with a null argument must throw std::invalid_argument.
    EXPECT_THROW(TDragFromShell(nullptr), std::invalid_argument);
}

namespace {

// The session's initializer uses a comma expression, so EnsureQtApp runs before dir.Path() is
// passed. `dir` and `host` are declared before `session`, so both are built by then. `window` is
// declared last, so it is destroyed before the session it refers to.
class QoMailWindow : public ::testing::Test {
protected:
    QoMailWindow() : session((EnsureQtApp<QApplication>(), dir.Path()), host)
    {
        auto a = std::make_unique<TPOPAcc>();
        a->acc_name = "home";
        a->auth_addr = "ann@example.org";
        session.Lists().AccountList.Append("home", std::move(a));
        window = std::make_unique<TQoMail>(session, ComposeMode::New());
        // Showing the window and pumping events lets its first layout run before any test reads
        // positions or sends input.
        window->show();
        QApplication::processEvents();
    }
    // A drop of `data` on `target` at its centre, as the desktop delivers it.
    bool Drop(QWidget* target, QMimeData& data)
    {
        // Both events are delivered synchronously with sendEvent. If the enter event is not
        // accepted, no drop is sent, just as a desktop drag ends when its enter is refused. The
        // result is true only when both events were accepted.
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    TempDir dir;
    FakeCheckHost host;
    WatcherSession session;
    TOrnMsg mesg;
    std::unique_ptr<TQoMail> window;
};

}  // namespace

TEST_F(QoMailWindow, ThreeFilesDroppedAnywhereAddTheFirstOne)
{
    const std::string a = dir.Path() + "/a.txt", b = dir.Path() + "/b.txt", c = dir.Path() + "/c.txt";
    for (const std::string& f : {a, b, c})
        WriteFile(f, "x");
    // The three files are written first because a dropped path that does not exist is refused. The
    // body drop goes to the editor's viewport, which is the widget that receives drag events for a
    // QPlainTextEdit.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(b)),
                   QUrl::fromLocalFile(QString::fromStdString(c))});
    // On the text area: the file is attached, not pasted as text.
    ASSERT_TRUE(Drop(window->MailBody->viewport(), files));
    // Only the first of the three files is added, and the new item becomes the selected one.
    EXPECT_EQ(window->AttLst->Items(), QStringList{QString::fromStdString(a)});
    EXPECT_EQ(window->AttLst->ItemIndex(), 0);
    EXPECT_TRUE(window->DelAttach->isEnabled());
    EXPECT_TRUE(window->MailBody->toPlainText().isEmpty());
    // A second drop of the same files, on the subject field, adds the first file again. Duplicates
    // are kept, so the count is 2 and the selection moves to index 1.
    ASSERT_TRUE(Drop(window->MailSubj, files));
    EXPECT_EQ(window->AttLst->Items().size(), 2);
    EXPECT_EQ(window->AttLst->ItemIndex(), 1);

    // A path that does not exist is refused.
    QMimeData missing;
    missing.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.Path() + "/gone.txt"))});
    // The result of Drop is ignored here. The refusal is checked through the unchanged list and
    // the status text sent to the host, which is "-Err : " followed by the message and the path.
    Drop(window.get(), missing);
    EXPECT_EQ(window->AttLst->Items().size(), 2);
    EXPECT_EQ(host.lastStatus, "-Err : 不是檔案: " + dir.Path() + "/gone.txt");
}

TEST_F(QoMailWindow, EscapeEmptiesOnlyItsFieldAndKeepsTheWindow)
{
    // The address book holds one CRLF-terminated entry with mixed case.
    WriteFile(dir.Path() + "/QoAddr.ini", "Carol@Example.org\r\n");
    // The address book is read when the composer opens.
    window = std::make_unique<TQoMail>(session, ComposeMode::New());
    window->show();
    QApplication::processEvents();
    QTest::keyClicks(window->MailTo, "bob@example.org");
    QTest::keyClicks(window->MailCC, "ca");
    EXPECT_EQ(window->MailCC->text(), "Carol@Example.org");
    EXPECT_EQ(window->MailCC->selectedText(), "rol@Example.org");
    EXPECT_EQ(window->MailCC->cursorPosition(), 2);
    QTest::keyClicks(window->MailCC, "r");   // typing on replaces the proposal
    EXPECT_EQ(window->MailCC->text(), "Carol@Example.org");
    EXPECT_EQ(window->MailCC->cursorPosition(), 3);   // the caret after what was typed
    EXPECT_EQ(window->MailCC->selectedText(), "ol@Example.org");
    // Escape clears only the focused field. The window stays open, and Send stays enabled because
    // To is still filled. Escape in To then empties it, and Send is disabled. So Send depends on
    // To being non-empty.
    QTest::keyClick(window->MailCC, Qt::Key_Escape);
    EXPECT_EQ(window->MailCC->text(), "");
    EXPECT_EQ(window->MailTo->text(), "bob@example.org");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->BtSend->isEnabled());
    QTest::keyClick(window->MailTo, Qt::Key_Escape);
    EXPECT_FALSE(window->BtSend->isEnabled());
}

// Closing with typed text asks first, whichever way the window closes; No
// keeps the window and what was typed. Untouched, it closes unasked.
TEST_F(QoMailWindow, ClosingWithTypedTextAsksFirst)
{
    // QuestionAnswerer answers the next message box with the button set by Answer(). It counts
    // each question in `asked` and keeps the question's text in `text`.
    QuestionAnswerer answerer;
    const std::function<void()> closes[] = {
        [&] { window->BtClose->click(); },
        [&] { QTest::keyClick(window->MailBody, Qt::Key_Escape); },
        [&] { window->close(); },
    };
    for (const auto& close : closes) {
        // A new window is made for each way of closing, because the Yes answer at the end of each
        // pass closes the previous one.
        window = std::make_unique<TQoMail>(session, ComposeMode::New());
        window->show();
        QApplication::processEvents();
        QTest::keyClicks(window->MailSubj, "Lunch");
        QTest::keyClicks(window->MailBody, "See you at noon");
        answerer.Answer(QMessageBox::No);
        const int asked = answerer.asked;
        close();
        EXPECT_EQ(answerer.asked, asked + 1);
        EXPECT_EQ(answerer.text, QString::fromUtf8("要放棄已輸入的內容嗎?"));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->MailSubj->text(), "Lunch");
        EXPECT_EQ(window->MailBody->toPlainText(), "See you at noon");
        answerer.Answer(QMessageBox::Yes);
        close();
        EXPECT_FALSE(window->isVisible());
    }
    // With nothing typed, Escape in the body closes the window without a question. Escape in an
    // address field, by contrast, only clears that field.
    window = std::make_unique<TQoMail>(session, ComposeMode::New());
    window->show();
    QApplication::processEvents();
    const int asked = answerer.asked;
    QTest::keyClick(window->MailBody, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(answerer.asked, asked);
}

TEST_F(QoMailWindow, LayoutFollowsTheWindowSize)
{
    // The title is compared exactly, trailing spaces included.
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("狀態 : 新郵件       "));
    EXPECT_EQ(window->FromD->ItemIndex(), 0);
    EXPECT_EQ(window->FromD->Text(), QString::fromUtf8("ann@example.org   (home)"));
    EXPECT_FALSE(window->BtStop->isEnabled());
    // The third size is smaller than the others, so the rules are checked when the window shrinks
    // as well as when it grows.
    for (QSize size : {QSize(427, 511), QSize(700, 600), QSize(400, 460)}) {
        window->resize(size);
        QApplication::processEvents();
        // The right margin is 20 and the gaps are 10. For example, at W = 700 the body is 680 wide
        // and ends 10 above the Send button. The From, To and Subject fields share one width that
        // reaches W - 20.
        const int W = window->width(), H = window->height();
        EXPECT_EQ(window->FromD->width(), W - window->FromD->x() - 20);
        EXPECT_EQ(window->MailTo->width(), window->FromD->width());
        EXPECT_EQ(window->MailSubj->width(), window->FromD->width());
        EXPECT_EQ(window->DelAttach->x(), W - window->DelAttach->width() - 20);
        EXPECT_EQ(window->AddAttach->x(), window->DelAttach->x() - window->AddAttach->width() - 10);
        EXPECT_EQ(window->AttLst->width(), window->AddAttach->x() - window->AttLst->x() - 10);
        EXPECT_EQ(window->MailBody->width(), W - 20);
        EXPECT_EQ(window->MailBody->y() + window->MailBody->height(), window->BtSend->y() - 10);
        EXPECT_EQ(window->BtStop->y(), window->BtSend->y());
        EXPECT_LE(window->BtSend->y() + window->BtSend->height(), H);
    }
}

// A failed send says why in the window, on its own line between the text
// and the buttons, and the next send that works takes the line away.
TEST_F(QoMailWindow, FailedSendShowsTheReasonInTheWindow)
{
    // ChangeConfig applies the settings to the session. A free loopback port has no listener, so
    // the connection is refused at once rather than timing out.
    mirla::test::ChangeConfig(session, [&](Settings& cfg) {
        cfg.smtphost = "127.0.0.1";
        cfg.smtpport = mirla::test::FreeLoopbackPort();   // nobody listens
        cfg.timeout = 5000;
    });
    QTest::keyClicks(window->MailTo, "bob@example.org");
    EXPECT_FALSE(window->Failure->isVisible());
    QTest::mouseClick(window->BtSend, Qt::LeftButton);
    // The send's result arrives as an event of the window.
    EXPECT_TRUE(mirla::test::WaitUntil([&] { return window->windowTitle() == QString::fromUtf8("狀態 : 錯誤   "); },
                                       10000, 5, [] { QApplication::processEvents(); }))
        << window->windowTitle().toStdString();
    ASSERT_TRUE(window->Failure->isVisible());
    EXPECT_TRUE(window->Failure->text().startsWith(QString::fromUtf8("傳送失敗: 伺服器拒絕連線 (")))
        << window->Failure->text().toStdString();
    // The failure line sits between the body and the buttons and is at least two text lines tall,
    // so a long reason can wrap.
    EXPECT_LE(window->MailBody->y() + window->MailBody->height(), window->Failure->y());
    EXPECT_LE(window->Failure->y() + window->Failure->height(), window->BtSend->y());
    EXPECT_GE(window->Failure->height(), 2 * window->Failure->fontMetrics().lineSpacing());

    // Clearing the stored failure and calling MailToChange re-runs the layout. The failure line is
    // hidden, and the body again ends 10 above Send.
    window->Core().Form().Failure.clear();
    window->Core().MailToChange();
    EXPECT_FALSE(window->Failure->isVisible());
    EXPECT_EQ(window->MailBody->y() + window->MailBody->height(), window->BtSend->y() - 10);
}

// Send to a server that never greets: the window stays with Stop enabled
// while the send waits on its own thread, Stop ends it at once, and the
// window closes without waiting for the server.
TEST_F(QoMailWindow, StopEndsASendThatWaitsForTheServer)
{
    int port = 0;
    // The socket accepts connections on `port` but never sends a greeting. With a 30 s timeout,
    // the send stays pending until Stop is pressed.
    const int silent = mirla::test::ListenOnLoopback(&port);
    mirla::test::ChangeConfig(session, [&](Settings& cfg) {
        cfg.smtphost = "127.0.0.1";
        cfg.smtpport = port;
        cfg.timeout = 30000;
    });
    QTest::keyClicks(window->MailTo, "bob@example.org");
    QTest::mouseClick(window->BtSend, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("狀態 : 檢查       "));
    EXPECT_TRUE(window->BtStop->isEnabled());
    EXPECT_FALSE(window->BtSend->isEnabled());
    // Stop must end the send at once: the title changes, Send is re-enabled and Sending() is
    // false, all after one event pump.
    QTest::mouseClick(window->BtStop, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("狀態 : 已取消    "));
    EXPECT_TRUE(window->BtSend->isEnabled());
    EXPECT_FALSE(window->Core().Sending());

    // Sent again and closed while it waits: the window goes at once.
    QTest::mouseClick(window->BtSend, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(window->Core().Sending());
    const auto start = std::chrono::steady_clock::now();
    // Closing and destroying the window while a send waits must not block for the 30 s timeout.
    // The check allows under 2 s in total.
    window->done(QDialog::Accepted);
    window.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));   // not one wait of 30 s
    QApplication::processEvents();
    ::close(silent);
}
