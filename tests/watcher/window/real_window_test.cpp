// The real program on a real X server (Xvfb with openbox): the shaped window
// shows, the welcome text scrolls, a second start hands over and ends, and
// SIGTERM ends the first one through the orderly shutdown.
#include "TestServers.h"
#include "TestSkin.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const char* const kMirla = MIRLA_TEST_BINARY_DIR "/bin/mirla";

class RealWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return;
        // Xvfb picks a free display number itself and reports it.
        auto* x = new QProcess;
        x->start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        QByteArray number;
        if (x->waitForStarted(5000))
            while (!number.contains('\n') && x->waitForReadyRead(10000))
                number += x->readAllStandardOutput();
        bool ok = false;
        const int n = number.trimmed().toInt(&ok);
        if (ok) {
            xvfb_ = x;
            display_ = ":" + QString::number(n);
        } else {
            x->terminate();
            x->waitForFinished(3000);
            delete x;
        }
        if (!display_.isEmpty() && !QStandardPaths::findExecutable("openbox").isEmpty()) {
            wm_ = new QProcess;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", display_);
            wm_->setProcessEnvironment(env);
            wm_->start("openbox", {});
            // It claims the screen before it has finished starting, and a
            // window mapped in between can stay unmapped for good. Once it
            // switches desktops on request, its event loop runs.
            OnDisplay("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'");
            for (const char* desktop : {"1", "0"})
                OnDisplay(QString("xdotool set_desktop %1 && test $(xdotool get_desktop) = %1").arg(desktop));
        }
    }

    // Waits until a shell line run on the test's display succeeds.
    static bool OnDisplay(const QString& line)
    {
        return mirla::test::WaitUntil(
            [&] {
                QProcess sh;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert("DISPLAY", display_);
                sh.setProcessEnvironment(env);
                sh.start("sh", {"-c", line});
                return sh.waitForFinished(5000) && sh.exitStatus() == QProcess::NormalExit && sh.exitCode() == 0;
            },
            10000);
    }

    static void TearDownTestSuite()
    {
        for (QProcess* p : {wm_, xvfb_})
            if (p) {
                p->terminate();
                if (!p->waitForFinished(3000))
                    p->kill();
                p->waitForFinished(2000);
                delete p;
            }
        wm_ = xvfb_ = nullptr;
    }

    void SetUp() override
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            GTEST_SKIP() << "Xvfb is not installed: no real-window check";
        ASSERT_FALSE(display_.isEmpty()) << "Xvfb did not start";
        ASSERT_TRUE(tmp_.isValid());
        dir_ = tmp_.path().toStdString();
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        testskin::Write(dir_ / "skins" / "Blue");
        std::ofstream ini(dir_ / "Mirla.ini", std::ios::binary);
        ini << "current_skin = " << (dir_ / "skins/Blue").string() << "/\r\nskin_dir = " << (dir_ / "skins").string()
            << "\r\nposX = 100\r\nposY = 80\r\nspeed = 0\r\n";
        // An existing (empty) account list: no first-start wizard.
        std::ofstream(dir_ / "Accounts.ini", std::ios::binary);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("DISPLAY", display_);
        env_.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir_ / "run").string()));
        env_.remove("QT_QPA_PLATFORM");
        env_.remove("WAYLAND_DISPLAY");
    }

    void TearDown() override
    {
        if (mirla_.state() != QProcess::NotRunning) {
            mirla_.kill();
            mirla_.waitForFinished(3000);
        }
    }

    void StartMirla()
    {
        mirla_.setProcessEnvironment(env_);
        mirla_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mirla_.start(kMirla, {"--config-dir", QString::fromStdString(dir_.string())});
        ASSERT_TRUE(mirla_.waitForStarted(5000));
    }

    // The root window as the user would see it.
    QImage Screen()
    {
        const QString file = QString::fromStdString((dir_ / "shot.png").string());
        QProcess import;
        import.setProcessEnvironment(env_);
        import.start("import", {"-window", "root", file});
        import.waitForFinished(10000);
        return QImage(file);
    }

    // Waits until the window's background colour shows at its place
    // (screen pixels: the window's logical place times the scale factor).
    bool WaitForWindow(int scale = 1)
    {
        return mirla::test::WaitUntil(
            [&] {
                const QImage s = Screen();
                return !s.isNull() && s.pixelColor(scale * (100 + 20), scale * (80 + 10)) == QColor(40, 90, 160);
            },
            10000);
    }

    // xdotool on our display; its output, trimmed.
    QString Xdo(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start("xdotool", args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The first visible window whose title holds `name`, waited for up to
    // `tries` tenths of a second; empty when none came.
    QString WaitForNamedWindow(const QString& name, int tries = 100)
    {
        QString id;
        mirla::test::WaitUntil([&] { return !(id = Xdo({"search", "--onlyvisible", "--name", name})).isEmpty(); },
                               tries * 100);
        return id.split('\n').first();
    }

    // Waits until no visible window's title holds `name`.
    bool WaitForNoWindowNamed(const QString& name)
    {
        return mirla::test::WaitUntil([&] { return Xdo({"search", "--onlyvisible", "--name", name}).isEmpty(); },
                                      5000);
    }

    // Waits until `colour` shows at screen point x, y.
    bool WaitForColourAt(int x, int y, QColor colour)
    {
        return mirla::test::WaitUntil(
            [&] {
                const QImage s = Screen();
                return !s.isNull() && s.pixelColor(x, y) == colour;
            },
            5000);
    }

    // The main window's top left corner on the screen, as X has it.
    QPoint MainWindowPlace()
    {
        const QString id = Xdo({"search", "--onlyvisible", "--name", "^MIRLA$"}).section('\n', 0, 0);
        const QString geometry = Xdo({"getwindowgeometry", id});
        const int at = geometry.indexOf("Position: ");
        if (id.isEmpty() || at < 0)
            return QPoint(-1, -1);
        const QString place = geometry.mid(at + 10).section(' ', 0, 0);
        return QPoint(place.section(',', 0, 0).toInt(), place.section(',', 1, 1).toInt());
    }

    // A drag with the left button, in small steps as a hand would; each
    // step waits until the window has followed the pointer. It starts from
    // a window the window manager has finished placing (a loaded machine
    // may place it late, under the press), and ends once the window is
    // where the pointer took it.
    void Drag(int x, int y, int dx, int dy)
    {
        QPoint from(-2, -2);  // no place: the first read is never "settled"
        mirla::test::WaitUntil(
            [&] {
                // A window not found yet has no place to settle at.
                const QPoint now = MainWindowPlace();
                const bool settled = now == from && now != QPoint(-1, -1);
                from = now;
                return settled;
            },
            3000, 100);
        Xdo({"mousemove", QString::number(x), QString::number(y), "mousedown", "1"});
        for (int i = 1; i <= 4; ++i) {
            Xdo({"mousemove", QString::number(x + dx * i / 4), QString::number(y + dy * i / 4)});
            const QPoint to = from + QPoint(dx * i / 4, dy * i / 4);
            mirla::test::WaitUntil([&] { return MainWindowPlace() == to; }, 2000, 20);
        }
        Xdo({"mouseup", "1"});
        mirla::test::WaitUntil([&] { return MainWindowPlace() == from + QPoint(dx, dy); }, 2000, 20);
    }

    // The visible windows of the program at least `height` pixels tall.
    int WindowsTallerThan(int height)
    {
        int n = 0;
        const QString ids = Xdo({"search", "--onlyvisible", "--pid", QString::number(mirla_.processId())});
        for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
            const QString geometry = Xdo({"getwindowgeometry", id});
            const int at = geometry.indexOf("Geometry: ");
            n += at >= 0 && geometry.mid(at + 10).section('x', 1).toInt() >= height;
        }
        return n;
    }

    // The main menu is up: a visible window of the program taller than the
    // main window (its hints are small).
    bool MenuShown() { return WindowsTallerThan(120) > 0; }

    std::string ReadIni(const char* file = "Mirla.ini")
    {
        std::ifstream in(dir_ / file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static inline QProcess* xvfb_ = nullptr;
    static inline QProcess* wm_ = nullptr;
    static inline QString display_;
    QTemporaryDir tmp_;
    fs::path dir_;
    QProcessEnvironment env_;
    QProcess mirla_;
};

TEST_F(RealWindowTest, ShapedWindowShowsAndWelcomeTextScrolls)
{
    StartMirla();
    ASSERT_TRUE(WaitForWindow()) << "the skinned window did not appear";
    QImage first = Screen();
    // The magenta corner is cut out of the outline: the desktop shows there,
    // not the key colour.
    EXPECT_NE(first.pixelColor(100, 80), QColor(255, 0, 255));
    EXPECT_EQ(first.pixelColor(100 + 199, 80 + 59), QColor(40, 90, 160));
    // No frame around it: the pixel left of the window is the desktop.
    EXPECT_NE(first.pixelColor(99, 100), QColor(40, 90, 160));

    // speed 0 pauses 100 ticks of 30 ms, then moves the text a pixel a tick.
    // The test font draws each glyph as a dark block, so the first dark
    // column of the status line tells where the text stands.
    const QRect status(100 + 5, 80 + 20, 30 * 5 + 1, 8);
    std::set<int> starts;
    mirla::test::WaitUntil(
        [&] {
            const QImage part = Screen().copy(status);
            for (int x = 0; x < part.width(); ++x)
                if (part.pixelColor(x, 3) == QColor(20, 20, 20)) {
                    starts.insert(x);
                    break;
                }
            return starts.size() >= 4;
        },
        15000, 150);
    std::string seen;
    for (int x : starts)
        seen += " " + std::to_string(x);
    EXPECT_GE(starts.size(), 4u) << "the status line does not scroll; text starts seen:" << seen;
}

TEST_F(RealWindowTest, ScaleFactorTwoDoublesEveryPixelWithoutBlur)
{
    env_.insert("QT_SCALE_FACTOR", "2");
    StartMirla();
    ASSERT_TRUE(WaitForWindow(2)) << "the skinned window did not appear at twice its place";
    const QImage s = Screen();
    const QColor window(40, 90, 160), ink(20, 20, 20);
    const int left = 200, top = 160;  // posX, posY = 100, 80
    // Twice the picture's 200 x 60 pixels, and not one more.
    EXPECT_EQ(s.pixelColor(left + 399, top + 119), window);
    EXPECT_NE(s.pixelColor(left + 400, top + 60), window);
    EXPECT_NE(s.pixelColor(left + 200, top + 120), window);
    // The outline follows the picture exactly: its magenta corner (x < 4 - y)
    // is cut out two screen pixels per picture pixel.
    struct Px {
        int x, y;
        bool inWindow;
    };
    for (const Px& p : {Px{7, 0, false}, Px{8, 0, true}, Px{6, 1, false}, Px{1, 7, false}, Px{2, 7, true}}) {
        const QColor c = s.pixelColor(left + p.x, top + p.y);
        EXPECT_EQ(c == window, p.inWindow) << p.x << "," << p.y;
        EXPECT_NE(c, QColor(255, 0, 255));
    }
    // The counter's "0" glyph (a dark block from its cell's second column,
    // the counter at 120, 5) starts on an even screen column: whole pixels,
    // no blended edge.
    const int y = top + 2 * (5 + 3);
    EXPECT_EQ(s.pixelColor(left + 2 * (120 + 1) + 1, y), window);
    EXPECT_EQ(s.pixelColor(left + 2 * (120 + 2), y), ink);
    EXPECT_EQ(s.pixelColor(left + 2 * (120 + 2) + 1, y), ink);
}

TEST_F(RealWindowTest, SecondStartHandsOverAndSigtermSavesOnce)
{
    StartMirla();
    ASSERT_TRUE(WaitForWindow());
    const std::string before = ReadIni();

    for (QStringList args : {QStringList{}, QStringList{"relative/file.txt"}}) {
        QProcess second;
        second.setProcessEnvironment(env_);
        second.start(kMirla, QStringList{"--config-dir", QString::fromStdString(dir_.string())} + args);
        ASSERT_TRUE(second.waitForFinished(15000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_EQ(mirla_.state(), QProcess::Running);
    EXPECT_EQ(ReadIni(), before);  // the running one was not disturbed

    mirla_.terminate();
    ASSERT_TRUE(mirla_.waitForFinished(10000));
    EXPECT_EQ(mirla_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(mirla_.exitCode(), 0);
    const std::string after = ReadIni();
    EXPECT_NE(after.find("posX = 100\r\nposY = 80\r\n"), std::string::npos) << after;
    EXPECT_NE(after.find("QoHK = \r\n"), std::string::npos);  // all 41 lines written
}

// The options dialog from the window's menu: its caption and size; Return
// takes the controls back unchanged (every value kept), Escape writes
// nothing at all.
TEST_F(RealWindowTest, OptionsDialogOpensFromTheMenuOkKeepsEscapeCancels)
{
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    env_.insert("XDG_CONFIG_HOME", QString::fromStdString((dir_ / "xdg-config").string()));
    env_.insert("XDG_DATA_HOME", QString::fromStdString((dir_ / "xdg-data").string()));
    StartMirla();
    ASSERT_TRUE(WaitForWindow());
    // "組態", the menu's first entry, opens the dialog.
    auto open = [&] {
        // The keys below go where the input focus is: after the dialog
        // closed, the window manager hands it back to the program a moment
        // later, and keys sent before that are lost.
        mirla::test::WaitUntil(
            [&] { return Xdo({"getwindowfocus", "getwindowpid"}) == QString::number(mirla_.processId()); }, 5000);
        Xdo({"mousemove", "120", "90", "click", "3"});
        if (!mirla::test::WaitUntil([this] { return MenuShown(); }, 5000))
            return QString();
        // The first entry, with the mouse: a menu opened under a pointer
        // that has not moved since may already highlight it, and Down would
        // then pick the second.
        Xdo({"mousemove", "150", "100", "click", "1"});
        return WaitForNamedWindow("組態", 50);
    };
    auto closed = [&] { return WaitForNoWindowNamed("組態"); };

    const std::string seeded = ReadIni();
    const QString dialog = open();
    ASSERT_FALSE(dialog.isEmpty()) << "the options dialog did not open";
    EXPECT_TRUE(Xdo({"getwindowname", dialog}).startsWith(QString::fromUtf8("Mirla 組態 (中文化 Tavmo)")));
    EXPECT_NE(Xdo({"getwindowgeometry", dialog}).indexOf("Geometry: 505x386"), -1);
    Xdo({"key", "Return"});
    ASSERT_TRUE(closed());
    // The settings are saved once the dialog has gone, not before.
    ASSERT_TRUE(mirla::test::WaitUntil([&] { return ReadIni() != seeded; }, 5000)) << "Return saved nothing";
    const std::string afterOk = ReadIni();
    for (const char* line : {"posX = 100\r\n", "posY = 80\r\n", "speed = 0\r\n", "minutes = 1\r\n",
                             "timeout = 5\r\n", "smtpport =25\r\n", "nblg =0\r\n", "QoHK = \r\n"})
        EXPECT_NE(afterOk.find(line), std::string::npos) << line << afterOk;
    EXPECT_NE(afterOk.find("current_skin = " + (dir_ / "skins/Blue").string() + "/\r\n"), std::string::npos);

    const QString again = open();
    ASSERT_FALSE(again.isEmpty());
    Xdo({"key", "Escape"});
    ASSERT_TRUE(closed());
    EXPECT_EQ(ReadIni(), afterOk);
    EXPECT_EQ(mirla_.state(), QProcess::Running);
}

// The first start without Accounts.ini shows the new-account wizard before
// the window; driven to the end with the keyboard alone it writes the
// account (the connection test fails, nobody listens, and Finish still
// works). A start that cancels it writes an empty Accounts.ini and goes on
// to the main window.
TEST_F(RealWindowTest, FirstStartWizardByKeyboardThenCancel)
{
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    auto wizard = [&] { return WaitForNamedWindow(QString::fromUtf8("Mirla 精靈")); };
    // No pause after keys: the wizard turns its page and moves the focus in
    // the key's own handler, and the server delivers keys in order, so the
    // next key finds the page it is meant for.
    auto keys = [&](const QStringList& k) { Xdo(QStringList{"key", "--delay", "60"} + k); };
    auto type = [&](const QString& text) { Xdo({"type", "--delay", "30", text}); };

    fs::remove(dir_ / "Accounts.ini");
    StartMirla();
    const QString id = wizard();
    ASSERT_FALSE(id.isEmpty()) << "the wizard did not show";
    EXPECT_TRUE(Xdo({"getwindowname", id}).startsWith(QString::fromUtf8("Mirla 精靈 : 網際網路帳號")));
    EXPECT_NE(Xdo({"getwindowgeometry", id}).indexOf("Geometry: 370x288"), -1);
    EXPECT_FALSE(fs::exists(dir_ / "Accounts.ini"));
    Xdo({"windowactivate", "--sync", id});
    const int nobody = 1;   // nothing listens on port 1 of the loopback
    type("Ann Lee");
    keys({"Return"});
    type("ann@example.org");
    keys({"Return"});
    keys({"Down", "Tab", "ctrl+a"});   // POP3; the proposed server
    type("127.0.0.1");
    keys({"Tab", "Down", "Down", "Tab", "ctrl+a"});   // no protection; the port
    type(QString::number(nobody));
    keys({"Return"});
    type("ann");
    keys({"Tab"});
    type("secret");
    keys({"Return"});
    type("Mine");
    keys({"Return"});
    ASSERT_TRUE(WaitForWindow()) << "the main window did not follow the wizard";
    const std::string accounts = ReadIni("Accounts.ini");
    EXPECT_NE(accounts.find("acc_name = Mine\r\nhost_name = 127.0.0.1\r\nuser_name = ann\r\n"), std::string::npos)
        << accounts;
    EXPECT_NE(accounts.find("port_number = 1\r\n"), std::string::npos) << accounts;
    EXPECT_NE(accounts.find("auth_name =Ann Lee\r\nauth_addr =ann@example.org\r\n"), std::string::npos) << accounts;
    mirla_.terminate();
    ASSERT_TRUE(mirla_.waitForFinished(10000));

    fs::remove(dir_ / "Accounts.ini");
    StartMirla();
    const QString again = wizard();
    ASSERT_FALSE(again.isEmpty());
    Xdo({"windowactivate", "--sync", again});
    keys({"Escape"});
    ASSERT_TRUE(WaitForWindow()) << "the main window did not follow the cancelled wizard";
    EXPECT_TRUE(fs::exists(dir_ / "Accounts.ini"));
    EXPECT_EQ(ReadIni("Accounts.ini"), "");
}

// A second start with a file opens the composer in the running instance with
// the file in its attachment list; a second hand-over joins the same list;
// typing a recipient and Return sends both files.
TEST_F(RealWindowTest, SecondStartWithAFileOpensTheComposerWithItAttached)
{
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    const std::string why = mirla::test::SmtpdServer::Unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    mirla::test::DovecotServer store({{"bob", "bob-pw"}});
    mirla::test::SmtpdServer smtpd(store);
    {
        std::ofstream ini(dir_ / "Mirla.ini", std::ios::binary | std::ios::app);
        ini << "smtphost = 127.0.0.1\r\nsmtpport =" << smtpd.Port() << "\r\ntimeout = 10000\r\n";
        std::ofstream acc(dir_ / "Accounts.ini", std::ios::binary);
        acc << "[Default]\r\nDef=0\r\n[account1]\r\nacc_name = box\r\nuser_name = u\r\nhost_name = 127.0.0.1\r\n"
               "auth_addr = ann@mirla.test\r\ninactive = 1\r\n";
    }
    const std::string first = (dir_ / "first.txt").string(), second = (dir_ / "second.txt").string();
    std::ofstream(first) << "one";
    std::ofstream(second) << "two";
    StartMirla();
    ASSERT_TRUE(WaitForWindow());
    auto handOver = [&](const std::string& file) {
        QProcess next;
        next.setProcessEnvironment(env_);
        next.start(kMirla, {"--config-dir", QString::fromStdString(dir_.string()), QString::fromStdString(file)});
        ASSERT_TRUE(next.waitForFinished(15000));   // it does not wait for the composer
        EXPECT_EQ(next.exitCode(), 0);
    };
    auto composer = [&] { return WaitForNamedWindow(QString::fromUtf8("新郵件")); };
    handOver(first);
    const QString window = composer();
    ASSERT_FALSE(window.isEmpty()) << "the composer did not open";
    // The running one confirms a hand-over before it acts on it, and acts on
    // it before the keys typed after it: the send below comes after the join.
    handOver(second);
    Xdo({"windowactivate", "--sync", window});
    Xdo({"type", "--delay", "30", "bob@mirla.test"});
    Xdo({"key", "Return"});
    ASSERT_TRUE(smtpd.WaitForMessages("bob", 1, 20000)) << smtpd.Log();
    const std::string copy = store.Messages("bob").front();
    EXPECT_NE(copy.find("filename=\"first.txt\""), std::string::npos);
    EXPECT_NE(copy.find("filename=\"second.txt\""), std::string::npos);
    // Still the one composer: a second one, opened for the second file,
    // would stay up after this one sent.
    EXPECT_TRUE(WaitForNoWindowNamed(QString::fromUtf8("新郵件"))) << "a composer stayed open after the send";
    EXPECT_EQ(mirla_.state(), QProcess::Running);
}

// A skin chosen from the menu takes the window's place as it is now (after
// a drag), not the place stored at the start; the next drag moves on from
// there.
TEST_F(RealWindowTest, SkinSwitchKeepsTheWindowWhereItIs)
{
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    testskin::Options green;
    green.background = QColor(40, 160, 90);
    testskin::Write(dir_ / "skins" / "Green", green);
    StartMirla();
    ASSERT_TRUE(WaitForWindow());
    Drag(120, 90, 200, 120);
    const QColor blue(40, 90, 160);
    ASSERT_TRUE(WaitForColourAt(300 + 20, 200 + 10, blue)) << "the drag did not move the window";

    // 控制面板 is the second entry; its list: the skins page, Blue, Green.
    Xdo({"mousemove", "320", "210", "click", "3"});
    ASSERT_TRUE(mirla::test::WaitUntil([this] { return MenuShown(); }, 5000)) << "no menu";
    Xdo({"key", "Down", "Down", "Right"});
    // The skins list is up, beside the menu and the main window (the hints
    // are smaller than either), before the keys meant for it.
    ASSERT_TRUE(mirla::test::WaitUntil([this] { return WindowsTallerThan(40) >= 3; }, 5000)) << "no skins list";
    Xdo({"key", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitForColourAt(300 + 20, 200 + 10, green.background)) << "the new skin is not where the window was";
    EXPECT_NE(Screen().pixelColor(20, 10), green.background);

    Drag(320, 210, 40, 0);
    EXPECT_TRUE(WaitForColourAt(340 + 199, 200 + 59, green.background)) << "the drag after the switch jumped";
    EXPECT_NE(Screen().pixelColor(340 + 200, 200 + 59), green.background);
}

// The menu opens on the first right click after the options dialog was
// closed with Escape, with no left click in between.
TEST_F(RealWindowTest, RightClickOpensTheMenuAfterTheOptionsDialogEscaped)
{
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    StartMirla();
    ASSERT_TRUE(WaitForWindow());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Xdo({"mousemove", "120", "90", "click", "3"});
        ASSERT_TRUE(mirla::test::WaitUntil([this] { return MenuShown(); }, 5000)) << "no menu";
        // Chosen with the mouse, then with the keyboard.
        if (round == 0)
            Xdo({"mousemove", "150", "100", "click", "1"});
        else
            Xdo({"key", "Down", "Return"});
        const QString dialog = WaitForNamedWindow("組態", 50);
        ASSERT_FALSE(dialog.isEmpty()) << "the options dialog did not open";
        // The pointer goes over the dialog, as it does in use (the server
        // delivers the move before the key that follows).
        Xdo({"mousemove", "400", "300"});
        Xdo({"key", "Escape"});
        ASSERT_TRUE(WaitForNoWindowNamed("組態"));
        ASSERT_TRUE(mirla::test::WaitUntil([this] { return !MenuShown(); }, 5000));
        Xdo({"mousemove", "130", "95", "click", "3"});
        EXPECT_TRUE(mirla::test::WaitUntil([this] { return MenuShown(); }, 5000)) << "no menu after the dialog closed";
        Xdo({"key", "Escape"});
        EXPECT_TRUE(mirla::test::WaitUntil([this] { return !MenuShown(); }, 5000)) << "Escape left the menu up";
    }
}

// Without a session bus the start goes on without one: no bus is launched
// (here a dbus-launch on PATH that only leaves a mark, and the real one's
// address file under HOME where dbus-x11 is installed).
TEST_F(RealWindowTest, StartWithoutASessionBusLaunchesNone)
{
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    const fs::path bin = dir_ / "bin", home = dir_ / "home", mark = dir_ / "launched";
    fs::create_directories(bin);
    fs::create_directories(home);
    {
        std::ofstream launcher(bin / "dbus-launch", std::ios::binary);
        launcher << "#!/bin/sh\necho \"$@\" >> '" << mark.string() << "'\nexit 1\n";
    }
    fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
    env_.remove("DBUS_SESSION_BUS_ADDRESS");
    env_.insert("PATH", QString::fromStdString(bin.string()) + ":" + env_.value("PATH"));
    env_.insert("HOME", QString::fromStdString(home.string()));
    StartMirla();
    ASSERT_TRUE(WaitForWindow());
    // The menu and the options dialog, which also reach for the desktop's
    // services.
    Xdo({"mousemove", "120", "90", "click", "3"});
    ASSERT_TRUE(mirla::test::WaitUntil([this] { return MenuShown(); }, 5000)) << "no menu";
    Xdo({"key", "Down", "Return"});
    ASSERT_FALSE(WaitForNamedWindow("組態", 50).isEmpty());
    Xdo({"key", "Escape"});
    EXPECT_TRUE(WaitForNoWindowNamed("組態"));
    EXPECT_FALSE(fs::exists(mark)) << "dbus-launch ran";
    EXPECT_FALSE(fs::exists(home / ".dbus" / "session-bus")) << "a session bus was launched";
    EXPECT_EQ(mirla_.state(), QProcess::Running);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
