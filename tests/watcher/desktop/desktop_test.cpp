// The real program on a real X server: Xvfb with openbox and a system tray
// (trayer), a settings folder pointing at Dovecot, and the sound going to a
// file through ALSA's file plugin. Checks what a user sees: mail arrival
// shows the hidden window and changes the tray icon, the show/hide hotkey,
// and the new-mail sound (the right file played; a broken one ignored).
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using mirla::test::DovecotServer;
using mirla::test::TempDir;

namespace {

constexpr int kScreenW = 1024;

// A short mono 16-bit tone as a WAV file; returns its PCM data.
std::string WriteWav(const std::string& path)
{
    std::string pcm;
    for (int i = 0; i < 22050 / 4; ++i) {
        const auto s = static_cast<int16_t>(((i / 25) % 2 ? 6000 : -6000));
        pcm.append(reinterpret_cast<const char*>(&s), 2);
    }
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const std::string wav = "RIFF" + u32(uint32_t(36 + pcm.size())) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) +
                            u32(22050) + u32(44100) + u16(2) + u16(16) + "data" + u32(uint32_t(pcm.size())) + pcm;
    mirla::test::WriteFile(path, wav);
    return pcm;
}

struct TrayColours {
    int yellow = 0; // the mail-waiting envelope
    int blue = 0;   // the idle envelope's outline
};

class Desktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new DovecotServer(std::vector<mirla::test::MailUser>{{"alice", "alice-pw"}}); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(x_.Ok()) << x_.Error();
        server_->Clear("alice");
        home_ = work_.Path() + "/home";
        config_ = work_.Path() + "/config";
        runtime_ = work_.Path() + "/run";
        mkdir(home_.c_str(), 0700);
        mkdir(runtime_.c_str(), 0700);
        soundOut_ = work_.Path() + "/sound.raw";
        // Whatever the program plays lands in soundOut_.
        mirla::test::WriteFile(home_ + "/.asoundrc", "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" +
                                                         soundOut_ + "\"\n  format \"raw\"\n}\n");
    }
    void TearDown() override { Stop(); }

    void Configure(bool hidden, const std::string& wavsnd)
    {
        std::string error;
        ASSERT_TRUE(SeedConfigDir(config_, std::string(MIRLA_TEST_BINARY_DIR) + "/share/mirla", &error)) << error;
        Settings s;
        ReadMirlaIni(config_, s);
        s.hidden = hidden;
        s.autoconnect = true;
        s.autocheck = true;
        s.minutes = 1;
        s.icon_tray = true;
        s.playsnd = true;
        s.wavsnd = wavsnd;
        s.qohk = "Maj+Ctrl+M";
        s.posx = 50;
        s.posy = 50;
        ASSERT_TRUE(SaveConfig(config_, s, &error)) << error;
        TAccountList list;
        list.Append("work", mirla::test::LoopbackAccount("work", "alice", "alice-pw", server_->Port()));
        ASSERT_TRUE(SaveAccounts(config_, list, 0, &error)) << error;
    }

    void Start()
    {
        pid_ = x_.Spawn({MIRLA_BIN, "--config-dir", config_}, work_.Path() + "/mirla.log",
                        {{"HOME", home_},
                         {"XDG_RUNTIME_DIR", runtime_},
                         {"CANBERRA_DRIVER", "alsa"},
                         {"QT_QPA_PLATFORM", "xcb"}});
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(WaitUntil([this] { return x_.Run("xdotool search --name '^MIRLA$'") == 0; }, 15000))
            << mirla::test::ReadFile(work_.Path() + "/mirla.log");
    }

    void Stop()
    {
        x_.Stop(pid_);
        pid_ = -1;
    }

    bool WindowVisible() { return x_.Run("xdotool search --onlyvisible --name '^MIRLA$'") == 0; }

    // Shown at its stored place (so a click lands where the skin puts its
    // buttons) with the idle icon docked in the tray.
    bool Ready()
    {
        std::string tree;
        x_.Run("xwininfo -root -tree", &tree);
        return WindowVisible() && tree.find("260x76+50+50") != std::string::npos && Tray(Shot("ready")).blue > 5;
    }

    // Pixels brighter than the black desktop in `area` of a screenshot.
    static int Lit(const std::string& shot, const QRect& area)
    {
        const QImage img(QString::fromStdString(shot));
        int lit = 0;
        for (int y = area.top(); y <= area.bottom() && y < img.height(); ++y)
            for (int x = area.left(); x <= area.right() && x < img.width(); ++x)
                lit += qGray(img.pixel(x, y)) > 60;
        return lit;
    }

    std::string Shot(const std::string& name)
    {
        const std::string path = std::string(MIRLA_TEST_BINARY_DIR) + "/desktop_test_" + name + ".png";
        x_.Run("import -window root " + path);
        return path;
    }

    TrayColours Tray(const std::string& shot)
    {
        TrayColours c;
        QImage img(QString::fromStdString(shot));
        for (int y = 0; y < 24 && y < img.height(); ++y)
            for (int x = kScreenW - 120; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                if (qRed(p) > 200 && qGreen(p) > 160 && qBlue(p) < 120)
                    ++c.yellow;
                if (qBlue(p) > 130 && qRed(p) < 90 && qGreen(p) < 130)
                    ++c.blue;
            }
        return c;
    }

    void ClickCheckButton()
    {
        // The Default skin's check button sits at (194, 10), 26 pixels wide.
        x_.Run("xdotool mousemove 256 72 click 1 mousemove 600 500");
    }

    static DovecotServer* server_;
    XServer x_{XServer::Options{true, true, "1024x768x24"}};
    TempDir work_{"mirla-desktop"};
    std::string home_, config_, runtime_, soundOut_;
    pid_t pid_ = -1;
};

DovecotServer* Desktop::server_ = nullptr;

} // namespace

TEST_F(Desktop, MailShowsTheHiddenWindowChangesTheTrayAndPlaysTheSound)
{
    const std::string wav = work_.Path() + "/new-mail.wav";
    const std::string pcm = WriteWav(wav);
    Configure(true, wav);
    for (int i = 0; i < 2; ++i)
        server_->Deliver("alice", "Subject: hello\r\n\r\nbody\r\n");
    Start();

    // Started hidden, idle icon in the tray.
    TrayColours idle;
    EXPECT_TRUE(WaitUntil([&] { return (idle = Tray(Shot("hidden"))).blue > 5; }, 10000));
    EXPECT_FALSE(WindowVisible());
    EXPECT_EQ(idle.yellow, 0);

    // The first check tick comes a minute after connecting.
    ASSERT_TRUE(WaitUntil([this] { return WindowVisible(); }, 90000)) << "mail did not show the window";
    EXPECT_TRUE(WaitUntil([this] { return Tray(Shot("mail")).yellow > 20; }, 5000))
        << "tray icon did not turn to mail waiting";

    // The sound played is the configured file's.
    ASSERT_TRUE(WaitUntil([&] { return mirla::test::ReadFile(soundOut_).size() >= pcm.size(); }, 10000));
    const std::string played = mirla::test::ReadFile(soundOut_);
    EXPECT_EQ(played.substr(0, pcm.size()), pcm);

    // The show/hide hotkey toggles the window.
    ASSERT_EQ(x_.Run("xdotool key ctrl+shift+m"), 0);
    EXPECT_TRUE(WaitUntil([this] { return !WindowVisible(); }, 5000));
    ASSERT_EQ(x_.Run("xdotool key ctrl+shift+m"), 0);
    EXPECT_TRUE(WaitUntil([this] { return WindowVisible(); }, 5000));

    // Hovering the tray icon shows its tip (look at the screenshot).
    x_.Run("xdotool mousemove " + std::to_string(kScreenW - 12) + " 12");
    EXPECT_TRUE(WaitUntil([this] { return Lit(Shot("tip"), QRect(kScreenW - 400, 24, 400, 100)) > 200; }, 5000))
        << "no tip under the tray icon";
}

TEST_F(Desktop, MissingOrBrokenSoundFileDoesNotDisturbTheCheck)
{
    const std::string broken = work_.Path() + "/broken.wav";
    mirla::test::WriteFile(broken, "RIFF this is not a sound at all");
    Configure(false, broken);
    Start();
    ASSERT_TRUE(WaitUntil([this] { return Ready(); }, 10000));

    server_->Deliver("alice", "Subject: one\r\n\r\nbody\r\n");
    ClickCheckButton();
    EXPECT_TRUE(WaitUntil([this] { return Tray(Shot("broken-sound")).yellow > 20; }, 10000));

    // Now a missing file: a further check still runs (no mail: idle again).
    Stop();
    Configure(false, work_.Path() + "/missing.wav");
    server_->Clear("alice");
    Start();
    ASSERT_TRUE(WaitUntil([this] { return Ready(); }, 10000));
    server_->Deliver("alice", "Subject: two\r\n\r\nbody\r\n");
    ClickCheckButton();
    EXPECT_TRUE(WaitUntil([this] { return Tray(Shot("missing-sound")).yellow > 20; }, 10000));
    server_->Clear("alice");
    ClickCheckButton();
    EXPECT_TRUE(WaitUntil([this] { return Tray(Shot("missing-sound-empty")).yellow == 0; }, 10000));
    EXPECT_TRUE(mirla::test::ReadFile(soundOut_).empty());
}

TEST_F(Desktop, DoubleClickOnTheFlagOpensTheShapedViewerOnMessageOne)
{
    Configure(false, "");
    server_->Deliver("alice", mirla::test::ReadFile(std::string(MIRLA_TEST_SOURCE_DIR) +
                                                    "/tests/viewer/core/charsets/big5.eml"));
    server_->Deliver("alice", "Subject: second\r\n\r\nbody\r\n");
    Start();
    ASSERT_TRUE(WaitUntil([this] { return Ready(); }, 10000));
    ClickCheckButton();
    // The check found mail: the flag is drawn with the tray's mail icon.
    ASSERT_TRUE(WaitUntil([this] { return Tray(Shot("viewer-mail")).yellow > 20; }, 10000));

    // The Default skin's flag: 40 x 30 at (12, 7) of the window at (50, 50).
    x_.Run("xdotool mousemove 82 72 click --repeat 2 --delay 60 1 mousemove 900 700");
    // The viewer: caption "Mirla" (the main window's is "MIRLA"), at the
    // stored place (50, 100), as large as the skin's viewer picture.
    std::string tree;
    ASSERT_TRUE(WaitUntil(
        [&] {
            tree.clear();
            x_.Run("xwininfo -root -tree", &tree);
            return tree.find("\"Mirla\"") != std::string::npos && tree.find("380x290+50+100") != std::string::npos;
        },
        10000))
        << tree << mirla::test::ReadFile(work_.Path() + "/mirla.log");

    const QImage picture(QString::fromStdString(config_ + "/skins/Default/viewer.bmp"));
    ASSERT_FALSE(picture.isNull());
    // Shaped: where the picture is magenta the black desktop shows (or the
    // main window, 260 x 76 at (50, 50)); inside the outline the picture does.
    // Message 1's text is drawn in the text area (20, 50, 340 x 186).
    // Mapped is not yet painted: the picture is looked at once it is.
    const QRect mainWindow(50, 50, 260, 76);
    int magenta = 0, cut = 0, ink = 0;
    QColor corner;
    WaitUntil(
        [&] {
            const QImage shot(QString::fromStdString(Shot("viewer")));
            magenta = cut = ink = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (picture.pixelColor(x, y) == QColor(255, 0, 255) && !mainWindow.contains(50 + x, 100 + y)) {
                        ++magenta;
                        cut += shot.pixelColor(50 + x, 100 + y) == QColor(0, 0, 0);
                    }
            corner = shot.pixelColor(50 + 200, 100 + 270);
            for (int y = 50; y < 236; ++y)
                for (int x = 20; x < 360; ++x)
                    ink += qGray(shot.pixel(50 + x, 100 + y)) < 100;
            return magenta > 0 && cut == magenta && corner == picture.pixelColor(200, 270) && ink > 300;
        },
        10000, 200);
    EXPECT_GT(magenta, 0);
    EXPECT_EQ(cut, magenta);
    EXPECT_EQ(corner, picture.pixelColor(200, 270));
    EXPECT_GT(ink, 300);

    // The close button (341, 10) closes it; the mail stays on the server.
    x_.Run("xdotool mousemove " + std::to_string(50 + 341 + 10) + " " + std::to_string(100 + 10 + 10) + " click 1");
    EXPECT_TRUE(WaitUntil(
        [&] {
            tree.clear();
            x_.Run("xwininfo -root -tree", &tree);
            return tree.find("380x290+50+100") == std::string::npos;
        },
        10000))
        << tree;
    EXPECT_EQ(server_->Messages("alice").size(), 2u);
}
