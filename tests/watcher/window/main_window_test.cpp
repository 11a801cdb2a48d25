// The main window under Qt's offscreen platform: components and menu,
// start-up state, skins (switching, fallback, installing), painting state,
// and the shutdown paths.
#include "watcher/TMIRLA.h"

#include "composer/TQoMail.h"
#include "config/ConfigFiles.h"
#include "controls/TNextComboBox.h"
#include "controls/TImgBtn.h"
#include "controls/TPopupMenu.h"
#include "platform/DesktopNotifier.h"
#include "platform/TerminationSignal.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "TestSkin.h"
#include "WaitUntil.h"
#include "viewer/TMsgList.h"
#include "watcher/WatcherNotify.h"
#include "watcher/core/WatcherSession.h"
#include "watcher/TImage.h"
#include "SessionSettings.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        dir_ = tmp_.path().toStdString();
        skins_ = dir_ / "skins";
        testskin::Write(skins_ / "Blue");
        testskin::Options gamma;
        gamma.width = 240;
        gamma.height = 80;
        testskin::Write(skins_ / "Gamma", gamma);
        testskin::Write(skins_ / "alpha");
        testskin::Options broken;
        broken.badValue = true;
        testskin::Write(skins_ / "Broken", broken);
        testskin::Options missing;
        missing.missingPicture = true;
        testskin::Write(skins_ / "Missing", missing);
        fs::create_directories(skins_ / "NoIni");
        std::ofstream(skins_ / "plainfile") << "x";
        WriteIni("Blue");
        // Without an Accounts.ini the start runs the new-account wizard
        // modally: it is cancelled as soon as it shows, as a user would.
        QObject::connect(&wizardCloser_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->windowTitle() == U("Mirla 精靈 : 網際網路帳號")) {
                wizards_.push_back(modal->windowTitle().toStdString());
                modal->close();
            }
        });
        wizardCloser_.start(10);
    }

    void WriteIni(const std::string& skin, const std::string& extra = "")
    {
        std::ofstream ini(dir_ / "Mirla.ini", std::ios::binary);
        if (!skin.empty())
            ini << "current_skin = " << (skins_ / skin).string() << "/\r\n";
        ini << "skin_dir = " << skins_.string() << "\r\nposX = 40\r\nposY = 30\r\nspeed = 1\r\n" << extra;
    }

    std::unique_ptr<TMIRLA> MakeWindow()
    {
        auto w = std::make_unique<TMIRLA>(dir_.string());
        w->ShowMessage = [this](const std::string& m) { messages_.push_back(m); };
        w->EndProgram = [this](int code) { ended_.push_back(code); };
        w->OpenUrl = [this](const std::string& url) { urls_.push_back(url); };
        return w;
    }

    std::unique_ptr<TMIRLA> Started()
    {
        auto w = MakeWindow();
        w->show();
        QApplication::processEvents();
        return w;
    }

    static std::vector<std::string> SkinEntries(TMIRLA& w)
    {
        std::vector<std::string> names;
        const QList<QAction*> actions = w.SkinMnu->actions();
        for (int i = 2; i < actions.size(); ++i)
            names.push_back(actions[i]->text().toStdString());
        return names;
    }

    QAction* SkinEntry(TMIRLA& w, const char* name)
    {
        w.PopMnuPopup();
        for (QAction* a : w.SkinMnu->actions())
            if (a->text() == name)
                return a;
        ADD_FAILURE() << "no skin entry " << name;
        return nullptr;
    }

    QTemporaryDir tmp_;
    fs::path dir_, skins_;
    QTimer wizardCloser_;
    std::vector<std::string> messages_, urls_, wizards_;
    std::vector<int> ended_;
};

TEST_F(MainWindowTest, MenuHoldsEveryItemInOrderWithCaptionsAndImages)
{
    auto w = MakeWindow();
    struct Item {
        const char* caption;  // null: separator
        bool image;
        bool enabled;
    };
    const Item expected[] = {
        {"組態", true, true}, {nullptr, false, true},
        {"控制面板", false, true}, {nullptr, false, true},
        {"新的 Qo 郵件 ...", true, true}, {nullptr, false, true},
        {"縮到系統列", false, false}, {"留在最上層", false, true},
        {nullptr, false, true}, {"說明(&H)", true, true},
        {nullptr, false, true}, {"結束", true, true},
    };
    const QList<QAction*> actions = w->PopMnu->actions();
    ASSERT_EQ(actions.size(), qsizetype(std::size(expected)));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        QAction* a = actions[qsizetype(i)];
        EXPECT_EQ(a->isSeparator(), expected[i].caption == nullptr);
        if (expected[i].caption) {
            EXPECT_EQ(a->text(), U(expected[i].caption));
        }
        EXPECT_EQ(!a->icon().isNull(), expected[i].image);
        EXPECT_EQ(a->isEnabled(), expected[i].enabled);
    }
    EXPECT_TRUE(w->OnTop->isCheckable());
    EXPECT_TRUE(w->OnTop->isChecked());
    EXPECT_EQ(actions[2]->menu(), w->SkinMnu);
    const QList<QAction*> skin = w->SkinMnu->actions();
    ASSERT_EQ(skin.size(), 2);
    EXPECT_EQ(skin[0]->text(), U("取得更多的 Mirla 控制面板..."));
    EXPECT_FALSE(skin[0]->icon().isNull());
    EXPECT_TRUE(skin[1]->isSeparator());
    EXPECT_EQ(w->ImgLst.size(), 4u);
    for (const QPixmap& p : w->ImgLst)
        EXPECT_EQ(p.size(), QSize(16, 16));

    // The menu draws itself through the skin's item painter without trouble.
    w->PopMnuPopup();
    QPixmap shot = w->PopMnu->grab();
    EXPECT_FALSE(shot.isNull());
}

TEST_F(MainWindowTest, StateAfterCreationAndStart)
{
    auto w = MakeWindow();
    EXPECT_EQ(w->windowTitle(), "MIRLA");
    EXPECT_EQ(w->Session().State().Line.StatusText, "Disconnected");
    EXPECT_FALSE(w->Scroll->isActive());

    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    EXPECT_TRUE(ended_.empty());
    // No account: after the welcome the line says how to add one.
    EXPECT_EQ(w->Session().State().Line.StatusText, "No account yet: right-click, 組態, 帳號, 加入 ...");
    EXPECT_EQ(w->Session().State().Line.ScrollText, "Welcome to Mirla !");
    EXPECT_EQ(w->Skin.SkinPath(), (skins_ / "Blue").string() + "/");

    // The skin gave the window its size, place and outline, and placed the
    // buttons and images.
    EXPECT_EQ(w->size(), QSize(200, 60));
    EXPECT_EQ(w->pos(), QPoint(40, 30));
    EXPECT_FALSE(w->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(w->mask().contains(QPoint(10, 10)));
    EXPECT_EQ(w->Connect->pos(), QPoint(10, 40));
    EXPECT_EQ(w->Connect->PicOff(), (skins_ / "Blue/cnx0.bmp").string());
    EXPECT_EQ(w->Connect->size(), QSize(16, 16));
    EXPECT_EQ(w->MAIL->pos(), QPoint(70, 40));
    EXPECT_EQ(w->FLAG->pos(), QPoint(150, 5));
    EXPECT_EQ(w->FLAG->size(), QSize(12, 10));
    EXPECT_EQ(w->Online->pos(), QPoint(180, 5));
    EXPECT_EQ(w->STATBMP->pos(), QPoint(5, 20));
    // "Disconnected": 12 cells of 5 pixels plus the see-through column.
    EXPECT_EQ(w->STATBMP->image().size(), QSize(12 * 5 + 1, 8));
    EXPECT_EQ(w->NBMSGBMP->image().size(), QSize(6 + 1, 10));

    // speed 1: 15 ms scroller; no check timer while offline.
    EXPECT_TRUE(w->Scroll->isActive());
    EXPECT_EQ(w->Scroll->interval(), 15);
    EXPECT_FALSE(w->Timer->isActive());
    // Without an Accounts.ini the start runs the wizard; cancelled, it
    // leaves an empty Accounts.ini behind, so the next start does not ask.
    EXPECT_EQ(wizards_.size(), 1u);
    EXPECT_TRUE(fs::exists(dir_ / "Accounts.ini"));
    EXPECT_EQ(ReadFile(dir_ / "Accounts.ini"), "");
}

// A new user's first start: the shipped settings, the wizard filled in for
// a real POP3 server, Finish, and the waiting mail is counted within one
// `timeout` of it, with no other click: the shipped settings connect at
// start, and the new account is checked at once.
TEST_F(MainWindowTest, FirstStartChecksTheNewAccountAtOnce)
{
    mirla::test::DovecotServer pop({{"ann", "ann-pw"}});
    pop.Deliver("ann", "From: bob@mirla.test\nSubject: one\n\nfirst\n");
    pop.Deliver("ann", "From: bob@mirla.test\nSubject: two\n\nsecond\n");
    // The shipped Mirla.ini, as a first start copies it, on the test skin.
    {
        std::istringstream shipped(ReadFile(fs::path(MIRLA_TEST_SOURCE_DIR) / "data" / "Mirla.ini"));
        std::ofstream ini(dir_ / "Mirla.ini", std::ios::binary);
        for (std::string line; std::getline(shipped, line);) {
            if (line.rfind("current_skin", 0) == 0)
                line = "current_skin = " + (skins_ / "Blue").string() + "/\r";
            else if (line.rfind("skin_dir", 0) == 0)
                line = "skin_dir = " + skins_.string() + "\r";
            ini << line << "\n";
        }
    }
    ASSERT_FALSE(fs::exists(dir_ / "Accounts.ini"));
    wizardCloser_.stop();
    QElapsedTimer sinceFinish;
    bool filled = false;
    QTimer filler;
    QObject::connect(&filler, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (filled || !w || w->windowTitle() != U("Mirla 精靈 : 網際網路帳號"))
            return;
        filled = true;
        auto edit = [w](const char* name) { return w->findChild<QLineEdit*>(name); };
        QTest::keyClicks(edit("EdName"), "Ann Lee");
        QTest::keyClick(edit("EdName"), Qt::Key_Return);
        QTest::keyClicks(edit("EdMail"), "ann@mirla.test");
        QTest::keyClick(edit("EdMail"), Qt::Key_Return);
        QWidget* type = w->findChild<QWidget*>("CBType");
        QTest::keyClick(type, Qt::Key_Down);   // POP3
        edit("EdPop")->selectAll();
        QTest::keyClicks(edit("EdPop"), "127.0.0.1");
        QTest::keyClick(w->findChild<QWidget*>("CBSecurity"), Qt::Key_Down);
        QTest::keyClick(w->findChild<QWidget*>("CBSecurity"), Qt::Key_Down);   // none
        edit("EdPort")->selectAll();
        QTest::keyClicks(edit("EdPort"), QString::number(pop.Port()));
        QTest::keyClick(edit("EdPort"), Qt::Key_Return);
        QTest::keyClicks(edit("EdLogin"), "ann");
        QTest::keyClicks(edit("EdPass"), "ann-pw");
        QTest::keyClick(edit("EdPass"), Qt::Key_Return);
        QTest::keyClicks(edit("EdNamCpt"), "Mine");
        sinceFinish.start();
        QTest::keyClick(edit("EdNamCpt"), Qt::Key_Return);
    });
    filler.start(10);

    auto w = Started();
    ASSERT_TRUE(filled);
    ASSERT_EQ(w->Session().Lists().AccountList.Count(), 1);
    const int timeoutMs = w->Session().Config().timeout;
    EXPECT_EQ(timeoutMs, 5000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->Session().State().Display.Counter == "2"; }, timeoutMs))
        << "counter " << w->Session().State().Display.Counter;
    EXPECT_LE(sinceFinish.elapsed(), timeoutMs);
    EXPECT_TRUE(w->Session().State().NetOnline);
    EXPECT_TRUE(w->Session().Config().sendorg);   // replies quote
}

TEST_F(MainWindowTest, ButtonHintsShowOnTheStatusLine)
{
    auto w = Started();
    emit w->Connect->mouseEnter();
    EXPECT_EQ(w->STATBMP->image().width(), int(std::string("Connect to mail server").size()) * 5 + 1);
    EXPECT_TRUE(w->Session().State().Line.PendingNotice.empty());
    EXPECT_TRUE(w->Session().State().Line.RestartScroll);
    emit w->Connect->mouseLeave();
    // Back to the status text, at most maxchar (30) cells of it.
    EXPECT_EQ(w->STATBMP->image().width(), std::min(int(w->Session().State().Line.StatusText.size()), 30) * 5 + 1);
    EXPECT_EQ(w->STATBMP->toolTip(), U("No account yet: right-click, 組態, 帳號, 加入 ..."));
}

namespace {

// The composer the main window shows modally, once it is up.
TQoMail* OpenComposer()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<TQoMail*>(w); c && c->isVisible())
            return c;
    return nullptr;
}

}  // namespace

// The menu's new mail opens the composer as a new message, told so: the
// shared state is neither read nor changed for it.
TEST_F(MainWindowTest, NewMailOpensTheComposer)
{
    auto w = Started();
    WatcherState& state = w->Session().State();
    state.CurAccount = 0;
    state.SessionClosed = false;
    std::string caption;
    bool opened = false, stateKept = false;
    QTimer::singleShot(0, [&] {
        if (TQoMail* c = OpenComposer()) {
            opened = true;
            caption = c->windowTitle().toStdString();
            stateKept = !state.SessionClosed && state.CurAccount == 0;
            c->BtCloseClick();
        }
    });
    w->NewMail->trigger();
    ASSERT_TRUE(opened);
    EXPECT_EQ(caption.rfind("狀態 : ", 0), 0u) << caption;
    EXPECT_TRUE(stateKept);
    EXPECT_EQ(state.CurAccount, 0);
    EXPECT_FALSE(state.SessionClosed);
    EXPECT_EQ(OpenComposer(), nullptr);
}

// Help hands the shipped guide to the desktop's opener (a recording
// xdg-open first on PATH here); an opener that fails says so, and where
// the guide is.
TEST_F(MainWindowTest, HelpOpensTheShippedGuide)
{
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    const fs::path opener = bin / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.arg\"\n"
                          << "[ -z \"$FAIL\" ]\n";
    fs::permissions(opener, fs::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray(bin.c_str()) + ":" + path);
    qputenv("MIRLA_DATA_DIR", QByteArray((dir_ / "share data").c_str()));
    auto w = Started();
    w->Aide->trigger();
    const fs::path arg = opener.string() + ".arg";
    mirla::test::WaitUntil([&] { return fs::exists(arg); }, 5000, 10);
    EXPECT_EQ(ReadFile(arg), "file://" + (dir_ / "share%20data/guide/index.html").string());

    qputenv("FAIL", "1");
    auto notice = [&] { return w->Session().State().Line.PendingNotice; };
    w->Aide->trigger();
    mirla::test::WaitUntil([&] { return !notice().empty(); }, 5000, 10, [] { QApplication::processEvents(); });
    // Said plainly, in a box that shows the path as it is (the status line's
    // bitmap font would upper-case it).
    EXPECT_EQ(notice(), "-Err : 沒有程式能開啟說明文件") << notice();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "沒有程式能開啟說明文件 (HTML). 說明文件在:\n" +
                                (dir_ / "share data/guide/index.html").string());
    qunsetenv("FAIL");
    qputenv("PATH", path);
    qunsetenv("MIRLA_DATA_DIR");
}

// With mail waiting in a web-mail account, the flag's double click hands
// xdg-open a private page, never the address with the password; the end of
// the program removes the page.
TEST_F(MainWindowTest, DoubleClickOnTheFlagOfAWebAccountOpensItsLoginPage)
{
    const fs::path bin = dir_ / "bin", runtime = dir_ / "runtime";
    fs::create_directories(bin);
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.args\"\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const QByteArray oldPath = qgetenv("PATH"), oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("PATH", QByteArray::fromStdString(bin.string()) + ":" + oldPath);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    std::ofstream(dir_ / "Accounts.ini") << "[Account1]\r\nacc_name = hot\r\nuser_name = me\r\nweb =1\r\n";

    auto w = Started();
    WatcherState& state = w->Session().State();
    w->Session().Lists().AccountList.ObjectAt(0)->password = "pw&secret";
    state.CurAccount = 0;
    state.NbMsg = 2;
    state.NetOnline = true;
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(w->FLAG, &dbl);
    mirla::test::WaitUntil([&] { return fs::exists(bin / "xdg-open.args"); }, 5000, 10,
                           [] { QApplication::processEvents(QEventLoop::AllEvents, 20); });
    const std::string args = ReadFile(bin / "xdg-open.args");
    qputenv("PATH", oldPath);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);

    ASSERT_FALSE(args.empty());
    const fs::path page = args.substr(0, args.size() - 1);
    EXPECT_EQ(page.parent_path().parent_path(), runtime);
    EXPECT_NE(ReadFile(page).find("passwd=pw%26secret"), std::string::npos);
    EXPECT_EQ(args.find("secret"), std::string::npos);
    EXPECT_TRUE(w->FLAG->isEnabled());
    w->Shutdown();
    EXPECT_FALSE(fs::exists(page));
}

TEST_F(MainWindowTest, NotificationButtonReadsMailAsTheFlagDoubleClickDoes)
{
    std::ofstream(dir_ / "Accounts.ini") << "[Account1]\r\nacc_name = box\r\nuser_name = me\r\n";
    auto w = Started();
    // The test skin has no viewer pictures: the viewer says so in a box
    // first, which is closed too.
    int viewers = 0;
    TMsgList* seen = nullptr;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        TMsgList* viewer = w->Viewer();
        if (!viewer)
            return;
        if (viewer != seen)
            ++viewers;
        seen = viewer;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != viewer)
            modal->close();
        else
            viewer->close();
    });
    closer.start(10);
    // Nothing waits: the viewer opens as a note window, as for the flag.
    emit w->Notify->Notifier().ActionInvoked();
    EXPECT_EQ(viewers, 1);
    EXPECT_EQ(w->Viewer(), nullptr);
    EXPECT_TRUE(w->FLAG->isEnabled());
    // While server work has the flag greyed nothing opens.
    w->FLAG->setEnabled(false);
    seen = nullptr;
    emit w->Notify->Notifier().ActionInvoked();
    QApplication::processEvents();
    EXPECT_EQ(viewers, 1);
}

TEST_F(MainWindowTest, MailButtonStartsTheOwnProgramAndHidesTheWindowAgain)
{
    // The program writes its arguments, each ended by a NUL.
    const fs::path program = dir_ / "my mailer";
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.tmp\"\n"
                           << "mv \"$0.tmp\" \"$0.args\"\n";
    fs::permissions(program, fs::perms::owner_all);
    WriteIni("Blue", "run_my_client =1\r\nmy_mail_client = " + program.string() +
                         ", -compose \"to=ann@example.org,subject=a b\" $HOME\r\n");
    auto w = Started();
    ASSERT_TRUE(w->isVisible());
    w->Scroll->start();
    emit w->MAIL->clicked();
    // Only mail (or nothing yet) showed the window: it hides again.
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->Scroll->isActive());
    const fs::path args = program.string() + ".args";
    mirla::test::WaitUntil([&] { return fs::exists(args); }, 5000, 10);
    EXPECT_EQ(ReadFile(args), std::string("-compose\0to=ann@example.org,subject=a b\0$HOME\0", 46));

    // A program that cannot start: the status line says so.
    mirla::test::ChangeConfig(w->Session(), [&](Settings& cfg) {
        cfg.my_mail_client = "/nonexistent/mailer,-compose";
    });
    auto notice = [&] { return w->Session().State().Line.PendingNotice; };
    emit w->MAIL->clicked();
    mirla::test::WaitUntil([&] { return !notice().empty(); }, 5000, 10, [] { QApplication::processEvents(); });
    EXPECT_EQ(notice(), "-Err : cannot start /nonexistent/mailer");
}

TEST_F(MainWindowTest, StartWithAnAccountKeepsTheWelcome)
{
    std::ofstream(dir_ / "Accounts.ini", std::ios::binary)
        << "[Default]\r\nDef=0\r\n[account1]\r\nacc_name = box\r\nuser_name = u\r\nhost_name = 127.0.0.1\r\n";
    auto w = Started();
    ASSERT_EQ(w->Session().Lists().AccountList.Count(), 1);
    EXPECT_EQ(w->Session().State().Line.StatusText, "Welcome to Mirla !");
}

// Without a session bus there is no keyring: a password kept in the file is
// worth one hint after the welcome; an account without one is not.
TEST_F(MainWindowTest, WithoutAKeyringTheStartHintsOnceThatPasswordsStayInTheFile)
{
    struct Case {
        const char* password;
        const char* notice;
    };
    const Case cases[] = {{"secret", "沒有桌面鑰匙圈：密碼仍寫在 Accounts.ini 中"}, {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        std::ofstream(dir_ / "Accounts.ini", std::ios::binary | std::ios::trunc)
            << "[Default]\r\nDef=0\r\n[account1]\r\nacc_name = box\r\nuser_name = u\r\nhost_name = 127.0.0.1\r\n"
            << "password = " << c.password << "\r\n";
        const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
        const char* runtimeWas = std::getenv("XDG_RUNTIME_DIR");
        const std::optional<std::string> runtime = runtimeWas ? std::optional<std::string>(runtimeWas) : std::nullopt;
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
        auto w = Started();
        if (!address.empty())
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        if (runtime)
            ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(w->Session().State().Line.PendingNotice, c.notice);
        EXPECT_EQ(w->Session().State().Line.StatusText, "Welcome to Mirla !");
    }
}

TEST_F(MainWindowTest, WelcomeTextScrollsAfterThePause)
{
    auto w = Started();
    w->Scroll->stop();  // ticks driven by hand below
    const QImage before = w->STATBMP->image();
    // speed 1 pauses 200 ticks; the last pause tick already moves a pixel.
    for (int i = 0; i < 199; ++i)
        w->DoScroll();
    EXPECT_EQ(w->Session().State().Line.ScrollOffset, 0);
    for (int i = 0; i < 5; ++i)
        w->DoScroll();
    EXPECT_EQ(w->Session().State().Line.ScrollOffset, 5);
    EXPECT_NE(w->STATBMP->image(), before);
    // Busy freezes the line.
    w->Session().State().Busy = true;
    w->DoScroll();
    EXPECT_EQ(w->Session().State().Line.ScrollOffset, 5);
}

TEST_F(MainWindowTest, DraggingSticksToTheLeftEdgeOnlyWhenMovingTowardsIt)
{
    WriteIni("Blue", "autostick =1\r\n");
    auto w = Started();
    w->move(15, 100);
    auto press = [&](QPoint global) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w.get(), &e);
    };
    auto moveTo = [&](QPoint global) {
        QMouseEvent e(QEvent::MouseMove, QPointF(5, 5), QPointF(global), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w.get(), &e);
    };
    press({300, 300});
    moveTo({293, 300});  // 15 -> 8, towards the edge: sticks
    EXPECT_EQ(w->pos(), QPoint(0, 100));
    w->move(8, 100);
    press({300, 300});
    moveTo({302, 300});  // away from the edge: follows
    EXPECT_EQ(w->pos(), QPoint(10, 100));

    // A press taken by a picture is no drag: moves it passes on are ignored.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(302, 300), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &release);
    QMouseEvent onFlag(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(500, 500), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->FLAG, &onFlag);
    moveTo({600, 400});
    EXPECT_EQ(w->pos(), QPoint(10, 100));
}

TEST_F(MainWindowTest, StartHiddenHidesAtFirstPaintAndStopsTheScroller)
{
    WriteIni("Blue", "hidden =1\r\n");
    auto w = Started();
    w->repaint();
    QApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->Session().State().FirstPaint);
    EXPECT_FALSE(w->Scroll->isActive());
}

TEST_F(MainWindowTest, StartFailuresShowTheirBoxAndEndWithoutWritingSettings)
{
    struct Case {
        const char* skin;
        std::string message;
    };
    const Case cases[] = {
        {"", "-Err : MIRLA.INI path not found\rSection : current_skin = "},
        {"Broken", "-Err :  Invalid SKIN.INI, check the bitmaps."},
        {"Missing", "-Err :  Invalid SKIN.INI, check the bitmaps.\rSection : [online]\ronlinebmp="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        WriteIni(c.skin);
        const std::string before = ReadFile(dir_ / "Mirla.ini");
        messages_.clear();
        ended_.clear();
        auto w = Started();
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0], c.message);
        EXPECT_EQ(ended_, std::vector<int>{1});
        EXPECT_TRUE(w->IsEnding());
        EXPECT_FALSE(w->isVisible());
        w->close();
        EXPECT_EQ(w->Session().ConfigWrites(), 0);
        EXPECT_EQ(ReadFile(dir_ / "Mirla.ini"), before);
    }
}

TEST_F(MainWindowTest, SkinListIsSortedWithoutCaseAndNotDuplicated)
{
    auto w = Started();
    w->PopMnuPopup();
    w->PopMnuPopup();
    QApplication::processEvents();
    EXPECT_EQ(SkinEntries(*w), (std::vector<std::string>{"alpha", "Blue", "Broken", "Gamma", "Missing"}));
    // The skin in use carries the check mark, and only it.
    for (QAction* a : w->SkinMnu->actions().mid(2))
        EXPECT_EQ(a->isChecked(), a->text() == "Blue") << a->text().toStdString();
    // "More skins" opens the skins folder, where new skins go.
    w->OtherSkinClick();
    ASSERT_EQ(urls_.size(), 1u);
    EXPECT_EQ(urls_[0], QUrl::fromLocalFile(QString::fromStdString(skins_.string()))
                            .toString(QUrl::FullyEncoded).toStdString());
}

TEST_F(MainWindowTest, SwitchingSkinsAndFallingBack)
{
    auto w = Started();
    w->SkinMenuClick(SkinEntry(*w, "Gamma"));
    EXPECT_EQ(w->Skin.SkinPath(), (skins_ / "Gamma").string() + "/");
    EXPECT_EQ(w->size(), QSize(240, 80));
    EXPECT_TRUE(SkinEntry(*w, "Gamma")->isChecked());
    EXPECT_FALSE(SkinEntry(*w, "Blue")->isChecked());
    EXPECT_FALSE(w->Session().State().SkinSwitching);
    EXPECT_TRUE(messages_.empty());

    for (const char* bad : {"Broken", "Missing"}) {
        SCOPED_TRACE(bad);
        messages_.clear();
        w->SkinMenuClick(SkinEntry(*w, bad));
        EXPECT_EQ(w->Skin.SkinPath(), (skins_ / "Gamma").string() + "/");
        EXPECT_EQ(w->size(), QSize(240, 80));
        EXPECT_EQ(w->Connect->PicOff(), (skins_ / "Gamma/cnx0.bmp").string());
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].rfind("-Err :  Invalid SKIN.INI, check the bitmaps.", 0), 0u);
        EXPECT_TRUE(ended_.empty());
        EXPECT_TRUE(w->isVisible());
    }
    // The choice is what the shutdown stores.
    w->Exit1Click();
    EXPECT_NE(ReadFile(dir_ / "Mirla.ini").find("current_skin = " + (skins_ / "Gamma").string() + "/\r\n"),
              std::string::npos);
}

// The settings in memory follow the window as it changes, so a save at any
// moment (the options dialog's OK) stores what is on the screen, and an
// unclean end afterwards loses nothing of it.
TEST_F(MainWindowTest, SettingsFollowTheWindowAsItChanges)
{
    auto w = Started();
    const bool onTop = w->OnTop->isChecked();
    w->SkinMenuClick(SkinEntry(*w, "Gamma"));
    w->move(123, 45);
    QApplication::processEvents();
    w->OnTop->trigger();
    // The test skin has no viewer pictures: the box saying so is closed
    // first; the user then moves the viewer and closes it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != w->Viewer()) {
            modal->close();
        } else if (TMsgList* viewer = w->Viewer()) {
            viewer->move(210, 220);
            viewer->CloseMsgClick();
        }
    });
    closer.start(10);
    w->OpenViewer(ViewerMode::Note(WatcherState::NoAccount, {"note"}));
    closer.stop();

    const Settings& c = w->Session().Config();
    EXPECT_EQ(c.current_skin, (skins_ / "Gamma").string() + "/");
    EXPECT_EQ(c.posx, 123);
    EXPECT_EQ(c.posy, 45);
    EXPECT_EQ(c.ontop, !onTop);
    EXPECT_EQ(c.memo_posx, 210);
    EXPECT_EQ(c.memo_posy, 220);
    ASSERT_TRUE(w->Session().Save(nullptr));
    const std::string ini = ReadFile(dir_ / "Mirla.ini");
    EXPECT_NE(ini.find("current_skin = " + (skins_ / "Gamma").string() + "/\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find(std::string("ontop =") + (onTop ? "0" : "1") + "\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("posX = 123\r\nposY = 45\r\nmemo_posX = 210\r\nmemo_posY = 220\r\n"), std::string::npos) << ini;
}

void WriteSkinZip(const fs::path& zip, const fs::path& skinFolder, const std::string& extraName = "")
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, zip.c_str());
    auto add = [&](const std::string& name, const std::string& data) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, la_int64_t(data.size()));
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    };
    for (auto& f : fs::directory_iterator(skinFolder))
        add(f.path().filename().string(), ReadFile(f.path()));
    if (!extraName.empty())
        add(extraName, "evil");
    archive_write_close(a);
    archive_write_free(a);
}

TEST_F(MainWindowTest, DroppedZipInstallsAndLoadsTheSkin)
{
    auto w = Started();
    QTemporaryDir src;
    testskin::Options big;
    big.width = 260;
    testskin::Write(fs::path(src.path().toStdString()) / "Wide", big);
    const fs::path zip = dir_ / "Wide.v2.ZIP";
    WriteSkinZip(zip, fs::path(src.path().toStdString()) / "Wide");

    w->InstallDroppedSkin(zip.string());
    EXPECT_EQ(w->Skin.SkinPath(), skins_.string() + "/Wide/");
    EXPECT_TRUE(fs::exists(skins_ / "Wide" / "skin.ini"));
    EXPECT_EQ(w->width(), 260);
    EXPECT_FALSE(w->Session().State().SkinSwitching);
    EXPECT_TRUE(w->Scroll->isActive());
}

TEST_F(MainWindowTest, HostileZipIsRefusedOnTheStatusLine)
{
    auto w = Started();
    const std::string before = w->Skin.SkinPath();
    const fs::path zip = dir_ / "Evil.zip";
    WriteSkinZip(zip, skins_ / "Blue", "../../escaped.txt");
    w->InstallDroppedSkin(zip.string());
    EXPECT_EQ(w->Skin.SkinPath(), before);
    EXPECT_FALSE(fs::exists(skins_ / "Evil"));
    EXPECT_FALSE(fs::exists(dir_ / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "escaped.txt"));
    EXPECT_EQ(w->Session().State().Line.PendingNotice.rfind("-Err : skin not installed", 0), 0u) << w->Session().State().Line.PendingNotice;
    EXPECT_TRUE(w->Session().State().Line.RestartScroll);
    EXPECT_TRUE(messages_.empty());

    // A file that is not a zip is ignored and leaves the timers alone.
    std::ofstream(dir_ / "notes.txt") << "hello";
    w->InstallDroppedSkin((dir_ / "notes.txt").string());
    EXPECT_TRUE(w->Scroll->isActive());
    EXPECT_FALSE(w->Session().State().SkinSwitching);
}

// A handed-over file opens the composer with it attached; a second one
// while it is open joins the same list.
TEST_F(MainWindowTest, HandOverOpensTheComposerWithTheFile)
{
    auto w = Started();
    w->HandOver("");
    EXPECT_EQ(OpenComposer(), nullptr);
    QStringList first, both;
    QTimer::singleShot(0, [&] {
        if (TQoMail* c = OpenComposer()) {
            first = c->AttLst->Items();
            w->HandOver("/home/u/second.pdf");
            both = c->AttLst->Items();
            // The second file came after the window opened: closing asks.
            QTimer::singleShot(0, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->button(QMessageBox::Yes)->click();
            });
            c->BtCloseClick();
        }
    });
    w->HandOver("/home/u/report.pdf");
    EXPECT_EQ(first, QStringList{"/home/u/report.pdf"});
    EXPECT_EQ(both, (QStringList{"/home/u/report.pdf", "/home/u/second.pdf"}));
    EXPECT_EQ(OpenComposer(), nullptr);
}

TEST_F(MainWindowTest, EveryShutdownPathWritesSettingsOnce)
{
    const std::vector<std::pair<const char*, std::function<void(TMIRLA&)>>> paths = {
        {"Exit menu", [](TMIRLA& w) { w.Exit1->trigger(); }},
        {"window close", [](TMIRLA& w) { w.close(); }},
        {"session end", [](TMIRLA& w) { w.EndSession(); }},
        {"quit", [](TMIRLA& w) { w.Shutdown(); }},
    };
    for (const auto& [what, end] : paths) {
        SCOPED_TRACE(what);
        WriteIni("Blue", "icon_tray =1\r\n");
        auto w = Started();
        w->move(123, 45);
        w->OnTop->setChecked(false);
        end(*w);
        // Whatever follows (close after the menu, quit after a session end)
        // does not write again.
        w->close();
        w->Shutdown();
        EXPECT_EQ(w->Session().ConfigWrites(), 1);
        EXPECT_TRUE(w->ShutdownDone());
        EXPECT_FALSE(w->Scroll->isActive());
        const std::string ini = ReadFile(dir_ / "Mirla.ini");
        EXPECT_NE(ini.find("posX = 123\r\nposY = 45\r\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("ontop =0\r\n"), std::string::npos);
        // Stored as the user set it, though the icon goes away.
        EXPECT_NE(ini.find("icon_tray =1\r\n"), std::string::npos);
        EXPECT_FALSE(w->Session().Config().icon_tray);
        EXPECT_EQ(w->Session().Lists().AccountList.Count(), 0);
    }
}

TEST_F(MainWindowTest, TerminationSignalRunsTheShutdown)
{
    auto w = Started();
    TerminationSignal* term = TerminationSignal::Install(w.get());
    ASSERT_NE(term, nullptr);
    QObject::connect(term, &TerminationSignal::requested, w.get(), &TMIRLA::EndSession);
    w->move(77, 66);
    std::raise(SIGTERM);
    for (int i = 0; i < 100 && !w->ShutdownDone(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(w->Session().ConfigWrites(), 1);
    EXPECT_NE(ReadFile(dir_ / "Mirla.ini").find("posX = 77\r\n"), std::string::npos);
    std::signal(SIGTERM, SIG_DFL);
}

} // namespace

int main(int argc, char** argv)
{
    // Test discovery runs this binary without the test environment too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Run by its own CTest entry under QT_SCALE_FACTOR=2: the status line is
// drawn at the screen's resolution (for the system font's glyphs) and keeps
// its place and size in window pixels; the counter stays pixel art.
TEST_F(MainWindowTest, StatusLineIsDrawnAtTheScreensPixelRatio)
{
    WriteIni("Blue", "status_fallback =1\r\n");
    auto w = Started();
    const qreal dpr = w->devicePixelRatioF();
    if (dpr == 1.0)
        GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    w->PaintStatus("Demo 2 \xE5\xB0\x81\xE4\xBF\xA1"); // "Demo 2 封信"
    const QImage& line = w->STATBMP->image();
    EXPECT_EQ(line.devicePixelRatio(), dpr);
    EXPECT_EQ(line.height(), int(std::ceil(8 * dpr)));
    EXPECT_EQ(w->STATBMP->size(), line.deviceIndependentSize().toSize());
    EXPECT_GT(w->STATBMP->width(), 7 * 5 + 1 + 2 * 7); // "DEMO 2 " and two ideographs
    EXPECT_EQ(w->NBMSGBMP->image().devicePixelRatio(), 1.0);
    EXPECT_EQ(w->NBMSGBMP->size(), QSize(6 + 1, 10));
}

namespace {

// The window closes while a check waits for a server that accepted the
// connection and never says a word: the window goes at once, the check's
// connection with it, long before the wait's own time-out.
TEST_F(MainWindowTest, ClosingDuringACheckOfASilentServerEndsTheCheckAtOnce)
{
    int port = 0;
    const int listener = mirla::test::ListenOnLoopback(&port);
    std::ofstream(dir_ / "Accounts.ini", std::ios::binary);
    auto w = Started();
    mirla::test::ChangeConfig(w->Session(), [](Settings& s) { s.timeout = 60000; });
    w->Session().Lists().AccountList.Append(
        "silent", mirla::test::LoopbackAccount("silent", "ann", "ann-pw", port));
    w->ConnectClick();
    w->TimerTimer();
    ASSERT_TRUE(w->Session().State().Busy);  // the window thread did not wait
    // The check's connection reaches the listener.
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    QElapsedTimer closing;
    closing.start();
    w.reset();
    EXPECT_LT(closing.elapsed(), 2000);
    // Nothing of the check is left: its connection is closed.
    char byte;
    EXPECT_TRUE(mirla::test::WaitUntil([&] { return ::recv(peer, &byte, 1, MSG_DONTWAIT) == 0; }, 2000, 5));
    ::close(peer);
    ::close(listener);
}

}  // namespace
