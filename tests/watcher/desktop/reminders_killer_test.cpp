// The real program on Xvfb + openbox: a reminder due now opens the viewer
// within a reminder tick and leaves QoRemind.ini when it was a one-shot;
// the pop-up killer closes listed browser windows of another client, and
// its hotkey turns it off and on.
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "config/DateTime.h"
#include "TestServers.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using mirla::test::ReadFile;
using mirla::test::TempDir;
using mirla::test::WriteFile;

namespace {

class RemindersKiller : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x_.Ok()) << x_.Error();
        config_ = work_.Path() + "/config";
        runtime_ = work_.Path() + "/run";
        mkdir(runtime_.c_str(), 0700);
        std::string error;
        ASSERT_TRUE(EnsureConfigDir(config_, &error)) << error;
        ASSERT_TRUE(SeedConfigDir(config_, std::string(MIRLA_TEST_BINARY_DIR) + "/share/mirla", &error)) << error;
        WriteFile(config_ + "/Accounts.ini", "");
    }
    void TearDown() override { Stop(); }

    void Configure(const std::function<void(Settings&)>& change)
    {
        Settings s;
        ReadMirlaIni(config_, s);
        s.icon_tray = false;
        s.posx = 50;
        s.posy = 50;
        change(s);
        std::string error;
        ASSERT_TRUE(SaveConfig(config_, s, &error)) << error;
    }

    void Start()
    {
        pid_ = x_.Spawn({MIRLA_BIN, "--config-dir", config_}, work_.Path() + "/mirla.log",
                        {{"XDG_RUNTIME_DIR", runtime_}, {"QT_QPA_PLATFORM", "xcb"}});
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(WaitUntil([this] { return x_.Run("xdotool search --onlyvisible --name '^MIRLA$'") == 0; }, 15000))
            << ReadFile(work_.Path() + "/mirla.log");
    }

    void Stop()
    {
        x_.Stop(pid_);
        pid_ = -1;
    }

    bool Shown(const std::string& title)
    {
        return x_.Run("xdotool search --onlyvisible --name '^" + title + "$'") == 0;
    }
    bool Exists(const std::string& title) { return x_.Run("xdotool search --name '^" + title + "$'") == 0; }

    std::string Tree()
    {
        std::string tree;
        x_.Run("xwininfo -root -tree", &tree);
        return tree;
    }

    std::string Shot(const std::string& name)
    {
        const std::string path = std::string(MIRLA_TEST_BINARY_DIR) + "/reminders_killer_" + name + ".png";
        x_.Run("import -window root " + path);
        return path;
    }

    // The tray icon's badge (trayer's 120 x 24 at the top right): red while
    // the killer is on, green while it is off.
    struct Badge {
        int red = 0, green = 0;
    };
    Badge TrayBadge(const std::string& shot)
    {
        Badge b;
        const QImage img(QString::fromStdString(shot));
        for (int y = 0; y < 24 && y < img.height(); ++y)
            for (int x = img.width() - 120; x < img.width(); ++x) {
                const QColor c(img.pixel(x, y));
                b.red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
                b.green += c.green() > 140 && c.red() < 110 && c.blue() < 110;
            }
        return b;
    }

    // The main window's status line (the window at 50, 50).
    static QImage StatusLine(const std::string& shot)
    {
        return QImage(QString::fromStdString(shot)).copy(QRect(60, 96, 230, 18));
    }

    XServer x_{XServer::Options{true, true, "1024x768x24"}};
    TempDir work_{"mirla-remind-kill"};
    std::string config_, runtime_;
    pid_t pid_ = -1;
};

} // namespace

TEST_F(RemindersKiller, AReminderDueNowShowsInTheViewerAndAOneShotLeavesTheFile)
{
    Configure([](Settings& s) { s.remind = true; });
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string today =
        std::to_string(local.tm_year + 1900) + ":" + std::to_string(local.tm_mon + 1) + ":" + std::to_string(local.tm_mday);
    // Due since the start of the day; the daily one tomorrow is not due.
    const std::string later = "\r\n[Memo2]\r\ndate =2999:1:1\r\ntime =8:0\r\ntext =later\r\nrappel = 1\r\n";
    WriteFile(config_ + "/QoRemind.ini",
              "\r\n[Memo1]\r\ndate =" + today + "\r\ntime =0:0\r\ntext =Call the plumber\r\nrappel = 0\r\n" + later);
    const auto started = std::chrono::steady_clock::now();
    Start();

    // The viewer (caption "Mirla", the Default skin's 380 x 290 picture at
    // the stored place) within one reminder tick.
    ASSERT_TRUE(WaitUntil([&] { return Tree().find("380x290+50+100") != std::string::npos; }, 36000))
        << Tree() << ReadFile(work_.Path() + "/mirla.log");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 35.0);
    // Text in the text area (20, 50, 340 x 186): the date line and the
    // text, once the mapped viewer has painted.
    int ink = 0;
    WaitUntil(
        [&] {
            const QImage shot(QString::fromStdString(Shot("reminder")));
            ink = 0;
            for (int y = 50; y < 236; ++y)
                for (int x = 20; x < 360; ++x)
                    ink += qGray(shot.pixel(50 + x, 100 + y)) < 100;
            return ink > 150;
        },
        10000, 200);
    EXPECT_GT(ink, 150);
    // Not yet removed: the user has not closed it.
    EXPECT_NE(ReadFile(config_ + "/QoRemind.ini").find("Call the plumber"), std::string::npos);

    // The close button (341, 10).
    x_.Run("xdotool mousemove " + std::to_string(50 + 341 + 10) + " " + std::to_string(100 + 20) + " click 1");
    ASSERT_TRUE(WaitUntil([&] { return Tree().find("380x290+50+100") == std::string::npos; }, 10000));
    EXPECT_TRUE(WaitUntil(
        [&] { return ReadFile(config_ + "/QoRemind.ini") == "\r\n[Memo1]\r\ndate =2999:1:1\r\ntime =8:0\r\ntext =later\r\nrappel = 1\r\n"; },
        5000))
        << ReadFile(config_ + "/QoRemind.ini");
}

TEST_F(RemindersKiller, ListedBrowserWindowsCloseAndTheHotkeyTogglesTheKiller)
{
    Configure([](Settings& s) {
        s.pkiller = true;
        s.hotkey = "Maj+Ctrl+K";
        s.icon_tray = true;
    });
    WriteFile(config_ + "/QoKiller.ini", "\r\n[Filter1]\r\nstring=casino\r\n");
    Start();
    const std::string log = work_.Path() + "/windows.log";
    x_.Spawn({POPUP_WINDOWS, "firefox|Navigator|Online Casino - bonus", "Chromium|chromium|casino deals",
              "firefox|Navigator|casinos of the world", "Gedit|gedit|casino notes"},
             log);
    ASSERT_TRUE(WaitUntil([&] { return Shown("casinos of the world") && Shown("casino notes"); }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return !Exists("Online Casino - bonus") && !Exists("casino deals"); }, 3000))
        << ReadFile(log);
    const Badge on = TrayBadge(Shot("killer"));
    EXPECT_GT(on.red, 3);
    EXPECT_EQ(on.green, 0);
    EXPECT_TRUE(Shown("casinos of the world"));
    EXPECT_TRUE(Shown("casino notes"));

    // Off: a listed window stays.
    ASSERT_EQ(x_.Run("xdotool key ctrl+shift+k"), 0);
    ASSERT_TRUE(WaitUntil([&] { return TrayBadge(Shot("killer-off")).green > 3; }, 5000));
    x_.Spawn({POPUP_WINDOWS, "firefox|Navigator|casino again"}, work_.Path() + "/again.log");
    ASSERT_TRUE(WaitUntil([&] { return Shown("casino again"); }, 10000));
    // Staying is the point: the killer looks every 90 ms, so two seconds
    // give it some twenty chances to close the window were it still on. The
    // watch ends as soon as the window goes.
    EXPECT_FALSE(WaitUntil([&] { return !Shown("casino again"); }, 2000)) << "closed while the killer was off";
    const Badge off = TrayBadge(Shot("killer-off"));
    EXPECT_GT(off.green, 3);
    EXPECT_EQ(off.red, 0);
    // On again: it goes.
    ASSERT_EQ(x_.Run("xdotool key ctrl+shift+k"), 0);
    EXPECT_TRUE(WaitUntil([&] { return !Exists("casino again"); }, 3000));
    // Ctrl + click on the status line: the info text with the count (3),
    // to look at in the picture. The line scrolls otherwise; the picture is
    // the one where it has changed and holds still (the text's pause). No
    // check depends on it.
    const QImage before = StatusLine(Shot("killer-count"));
    x_.Run("xdotool mousemove 150 104 keydown ctrl click 1 keyup ctrl");
    std::string shot;
    QImage last;
    WaitUntil(
        [&] {
            const QImage now = StatusLine(shot = Shot("killer-count"));
            const bool held = now == last && now != before;
            last = now;
            return held;
        },
        3000, 50);
    EXPECT_GT(TrayBadge(shot).red, 3);

    // Toggled twice: stored as it was.
    Stop();
    EXPECT_NE(ReadFile(config_ + "/Mirla.ini").find("pkiller =1"), std::string::npos);
}
