// The main window's notifications on Qt's offscreen platform against a real
// Dovecot: every row of the state-change table (status text, counter, flag,
// online picture, tray icon and tip), the tray and hotkey toggles, Busy.
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "controls/TImgBtn.h"
#include "controls/TPopupMenu.h"
#include "platform/GlobalHotkeys.h"
#include "platform/TrayIcon.h"
#include "TestServers.h"
#include "WaitUntil.h"
#include "watcher/core/WatcherSession.h"
#include "watcher/TImage.h"
#include "watcher/TMIRLA.h"
#include "watcher/WatcherNotify.h"
#include "SessionSettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>

using mirla::test::DovecotServer;
using mirla::test::TempDir;

namespace {

struct Pictures {
    QImage counter, flag, online;
};

class NotifyWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "notify_window_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        server_ = new DovecotServer({{"alice", "alice-pw"}, {"bob", "bob-pw"}});
    }
    static void TearDownTestSuite()
    {
        delete server_;
        delete app_;
    }

    void SetUp() override
    {
        server_->Clear("alice");
        server_->Clear("bob");
        std::string error;
        ASSERT_TRUE(SeedConfigDir(dir_.Path(), std::string(MIRLA_TEST_BINARY_DIR) + "/share/mirla", &error))
            << error;
        Settings s;
        ReadMirlaIni(dir_.Path(), s);
        s.icon_tray = true;
        s.autoconnect = false;
        s.autocheck = true;
        s.playsnd = true;
        s.wavsnd = "/sounds/new-mail.wav";
        ASSERT_TRUE(SaveConfig(dir_.Path(), s, &error)) << error;
        TAccountList list;
        auto add = [&](const char* name, const char* user, const char* pw) {
            auto a = std::make_unique<TPOPAcc>();
            a->acc_name = name;
            a->host_name = "127.0.0.1";
            a->user_name = user;
            a->password = pw;
            a->port_number = server_->Port();
            list.Append(name, std::move(a));
        };
        add("work", "alice", "alice-pw");
        add("home", "bob", "bob-pw");
        add("broken", "bob", "wrong");
        ASSERT_TRUE(SaveAccounts(dir_.Path(), list, 0, &error)) << error;

        w_ = std::make_unique<TMIRLA>(dir_.Path());
        w_->ShowMessage = [](const std::string& m) { ADD_FAILURE() << "message box: " << m; };
        w_->EndProgram = [](int code) { ADD_FAILURE() << "program ended with " << code; };
        w_->show();
        QApplication::processEvents();
    }
    void TearDown() override { w_.reset(); }

    Pictures Now() const { return {w_->NBMSGBMP->image(), w_->FLAG->image(), w_->Online->image()}; }
    TrayIcon& Tray() { return w_->Notify->Tray(); }
    // A check's work runs off the window thread: its result is shown once
    // the window thread takes it.
    void SettleCheck()
    {
        mirla::test::WaitUntil([&] { return !w_->Session().State().Busy; }, 30000, 5,
                               [] { QApplication::processEvents(); });
    }

    static QApplication* app_;
    static DovecotServer* server_;
    TempDir dir_{"mirla-notify-window"};
    std::unique_ptr<TMIRLA> w_;
};

QApplication* NotifyWindow::app_ = nullptr;
DovecotServer* NotifyWindow::server_ = nullptr;

} // namespace

TEST_F(NotifyWindow, StateChangeTableRowByRow)
{
    // start
    EXPECT_EQ(w_->Session().State().Line.StatusText, "Welcome to Mirla !");
    EXPECT_TRUE(Tray().IsVisible() || !QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_EQ(Tray().Icon(), TrayIconKind::QoCon);
    EXPECT_EQ(Tray().Tip(), "Mirla");
    EXPECT_FALSE(w_->Session().State().NetOnline);
    const Pictures start = Now();
    ASSERT_FALSE(start.flag.isNull());

    // connect, online
    w_->ConnectClick();
    EXPECT_EQ(w_->Session().State().Line.StatusText, "Connected");
    EXPECT_EQ(Tray().Tip(), "Mirla - Connected");
    EXPECT_EQ(Tray().Icon(), TrayIconKind::QoCon);
    const Pictures connected = Now();
    EXPECT_EQ(connected.counter, start.counter); // "0"
    EXPECT_EQ(connected.flag, start.flag);       // no mail
    EXPECT_NE(connected.online, start.online);   // online picture
    EXPECT_TRUE(w_->Timer->isActive());
    EXPECT_EQ(w_->Timer->interval(), w_->Session().Config().minutes * 60000);

    // check, mail (the window was hidden: it shows itself)
    for (int i = 0; i < 3; ++i)
        server_->Deliver("alice", "Subject: m\r\n\r\nx\r\n");
    w_->hide();
    w_->TimerTimer();
    SettleCheck();
    EXPECT_EQ(w_->Session().State().Line.StatusText, "work 3 封信    ");
    EXPECT_EQ(Tray().Icon(), TrayIconKind::QoGotMail);
    EXPECT_EQ(Tray().Tip(), "Mirla - work 3 封信    ");
    EXPECT_TRUE(w_->isVisible());
    EXPECT_FALSE(w_->Session().State().UserVisible);
    const Pictures mail = Now();
    EXPECT_NE(mail.counter, start.counter);
    EXPECT_NE(mail.flag, start.flag);
    EXPECT_EQ(mail.online, connected.online);

    // check, no mail
    w_->TimerTimer();
    SettleCheck();
    EXPECT_EQ(w_->Session().State().Line.StatusText, "home 沒信 ");
    EXPECT_EQ(Tray().Icon(), TrayIconKind::QoCon);
    EXPECT_EQ(Tray().Tip(), "Mirla - home 沒信 ");
    EXPECT_EQ(Now().counter, start.counter);
    EXPECT_EQ(Now().flag, start.flag);

    // check failed: why, after the account's name
    w_->TimerTimer();
    SettleCheck();
    EXPECT_EQ(w_->Session().State().Line.StatusText, "-Err : broken 伺服器拒絕了帳號或密碼");
    EXPECT_EQ(Tray().Tip(), "Mirla - -Err : broken 伺服器拒絕了帳號或密碼");
    EXPECT_EQ(Tray().Icon(), TrayIconKind::QoCon);
    EXPECT_EQ(Now().flag, start.flag);

    // check-all tick end: the total; flag and tray as the pass left them
    mirla::test::ChangeConfig(w_->Session(), [&](Settings& cfg) { cfg.checkall = true; });
    w_->TimerTimer();
    SettleCheck();
    EXPECT_EQ(w_->Session().State().Line.StatusText, "總計  : 3 封郵件 ");
    EXPECT_EQ(Now().counter, mail.counter); // "3"
    EXPECT_EQ(Now().flag, mail.flag);
    EXPECT_EQ(Tray().Icon(), TrayIconKind::QoGotMail);
    mirla::test::ChangeConfig(w_->Session(), [&](Settings& cfg) { cfg.checkall = false; });

    // disconnect: tip unchanged
    const std::string tip = Tray().Tip();
    w_->Disconnect->clicked();
    EXPECT_EQ(w_->Session().State().Line.StatusText, "Disconnected");
    EXPECT_EQ(Now().counter, start.counter);
    EXPECT_EQ(Now().flag, start.flag);
    EXPECT_EQ(Now().online, start.online);
    EXPECT_EQ(Tray().Icon(), TrayIconKind::QoCon);
    EXPECT_EQ(Tray().Tip(), tip);
    EXPECT_FALSE(w_->Timer->isActive());

    // killer toggled by its hotkey: idle icon for the new state, tip "Mirla"
    const std::string status = w_->Session().State().Line.StatusText;
    emit w_->Notify->Hotkeys().Activated(0);
    EXPECT_TRUE(w_->Session().Config().pkiller);
    EXPECT_TRUE(w_->POPUPK->isActive());
    EXPECT_EQ(Tray().Icon(), TrayIconKind::QoDis);
    EXPECT_EQ(Tray().Tip(), "Mirla");
    EXPECT_EQ(w_->Session().State().Line.StatusText, status);
    emit w_->Notify->Hotkeys().Activated(0);
    EXPECT_FALSE(w_->Session().Config().pkiller);
    EXPECT_EQ(Tray().Icon(), TrayIconKind::QoCon);
}

TEST_F(NotifyWindow, TrayClicksToggleTheWindowExceptDuringACheckHotkeyAlways)
{
    ASSERT_TRUE(w_->isVisible());
    emit Tray().LeftButtonDown();
    EXPECT_FALSE(w_->isVisible());
    EXPECT_FALSE(w_->Session().State().UserVisible);
    EXPECT_FALSE(w_->Scroll->isActive());
    emit Tray().LeftButtonDown();
    EXPECT_TRUE(w_->isVisible());
    EXPECT_TRUE(w_->Session().State().UserVisible);
    EXPECT_TRUE(w_->Scroll->isActive());

    w_->Session().State().Busy = true;
    emit Tray().LeftButtonDown();
    EXPECT_TRUE(w_->isVisible());
    emit Tray().RightButtonDown(QPoint(10, 10));
    EXPECT_FALSE(w_->PopMnu->isVisible());
    emit w_->Notify->Hotkeys().Activated(1); // not blocked by Busy
    EXPECT_FALSE(w_->isVisible());
    emit w_->Notify->Hotkeys().Activated(1);
    EXPECT_TRUE(w_->isVisible());
    w_->Session().State().Busy = false;

    // Hide to tray: offered only while visible with the tray icon on.
    w_->PopMnuPopup();
    EXPECT_TRUE(w_->Cacher->isEnabled());
    w_->Cacher->trigger();
    EXPECT_FALSE(w_->isVisible());
    EXPECT_FALSE(w_->Scroll->isActive());
    mirla::test::ChangeConfig(w_->Session(), [&](Settings& cfg) { cfg.icon_tray = false; });
    w_->show();
    w_->PopMnuPopup();
    EXPECT_FALSE(w_->Cacher->isEnabled());
}

// A second Ctrl press soon after the first arrives as a double click: it
// shows the info text too (with the count as it is now). When the info's
// pause ends, the line starts StatusText from its beginning, not the tail of
// the pass the press broke into (which showed an all but empty line).
TEST_F(NotifyWindow, CtrlPressesShowTheCountAndTheLineComesBackWhole)
{
    StatusLine& line = w_->Session().State().Line;
    auto ctrlPress = [&](QEvent::Type type) {
        QMouseEvent press(type, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(w_->STATBMP, &press);
        return w_->STATBMP->image();
    };
    w_->Session().State().KilledCount = 3;
    const QImage three = ctrlPress(QEvent::MouseButtonPress);
    w_->Session().State().KilledCount = 4;
    const QImage four = ctrlPress(QEvent::MouseButtonDblClick);
    EXPECT_NE(four, three);
    EXPECT_EQ(line.ScrollPause, 20);

    // Near the end of a pass of a long text the press comes in (no notice
    // waiting, such as the start's keyring hint, which would come first).
    line.PendingNotice.clear();
    line.StatusText = "Work 3 messages waiting on the server";
    line.ScrollText = line.StatusText;
    line.ScrollHold = false;
    line.ScrollOffset = 100;
    line.ScrollTicks = 1;
    line.RestartScroll = false;
    mirla::test::ChangeConfig(w_->Session(), [&](Settings& cfg) {
        cfg.speed = 1;   // a pause of 200 ticks
        cfg.min_scroll = 20;
    });
    ctrlPress(QEvent::MouseButtonPress);
    for (int tick = 0; tick < 179; ++tick)
        w_->DoScroll();
    EXPECT_EQ(w_->STATBMP->image(), four);   // the info holds
    w_->DoScroll();                          // the 180th tick ends the pause
    EXPECT_EQ(line.ScrollText, line.StatusText);
    EXPECT_EQ(line.ScrollOffset, 0);
}

TEST_F(NotifyWindow, CtrlPressOnStatusShowsInfoTextAndKeepsStatus)
{
    w_->Session().State().KilledCount = 3;
    const std::string status = w_->Session().State().Line.StatusText;
    const QImage before = w_->STATBMP->image();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::ControlModifier);
    QApplication::sendEvent(w_->STATBMP, &press);
    EXPECT_EQ(w_->Session().State().Line.StatusText, status);
    EXPECT_EQ(w_->Session().State().Line.ScrollPause, 20);
    EXPECT_TRUE(w_->Session().State().Line.ScrollHold);
    EXPECT_NE(w_->STATBMP->image(), before);
    // A plain press on the flag draws the status again.
    QMouseEvent flag(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w_->FLAG, &flag);
    EXPECT_EQ(w_->Session().State().Line.ScrollPause, 0);
}
