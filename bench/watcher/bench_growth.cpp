// Resident memory of one program over a long session: 1,000 checks of a real
// Dovecot account and 100 viewer openings (message 1 shown, then closed),
// each reached the way the program reaches it (the main window's check
// tick, a double click on its flag). Target: resident memory after all of
// them within 5 MB of what it was after the first of each.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise
// (QT_QPA_PLATFORM=xcb with DISPLAY for a real X server). A check or a
// viewer may finish inside the call that starts it or later, from the event
// loop: every step waits, pumping events, until the session says nothing
// runs any more.
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "viewer/TMsgList.h"
#include "watcher/TImage.h"
#include "watcher/TMIRLA.h"
#include "watcher/core/WatcherSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace {

constexpr int kChecks = 1000;
constexpr int kViewers = 100;
constexpr int kMessages = 3;
constexpr int kStepLimitMs = 30000;
constexpr double kTargetMb = 5.0;

// Megabytes of 10^6 bytes, as the targets are stated.
double RssMb()
{
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word) {
        if (word == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb * 1024 / 1e6;
        }
    }
    return -1;
}

// Pumps events until `done`; false when the step took longer than any step
// of a healthy session can.
bool PumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > kStepLimitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Events already queued (repaints, queued results) handled, then a moment
// of an idle window.
void Settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

class Session {
public:
    explicit Session(const std::string& configDir) : window_(configDir)
    {
        // Nothing may wait for a person: boxes, the browser and the end are
        // recorded instead.
        window_.ShowMessage = [](const std::string& m) { std::fprintf(stderr, "box: %s\n", m.c_str()); };
        window_.OpenUrl = [](const std::string&) {};
        window_.EndProgram = [](int) {};
        // The viewer is modal: it is closed from the event loop, once it
        // shows message 1.
        QObject::connect(&closer_, &QTimer::timeout, [this] {
            TMsgList* viewer = window_.Viewer();
            if (!viewer)
                return;
            seenViewer_ = true;
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != viewer) {
                std::fprintf(stderr, "box in the viewer: %s\n", modal->windowTitle().toStdString().c_str());
                modal->close();
            } else if (viewer->Position->text().startsWith(QStringLiteral("1 / "))) {
                viewer->close();
            }
        });
        closer_.start(5);
    }

    bool Start()
    {
        window_.show();
        return PumpUntil([this] { return Idle() && window_.isVisible(); });
    }

    // The check tick, as the timer would give it.
    bool Check()
    {
        if (!PumpUntil([this] { return Idle(); }))
            return false;
        window_.TimerTimer();
        return PumpUntil([this] { return Idle(); });
    }

    // A double click on the flag: the viewer opens on message 1, and closes.
    bool OpenViewer()
    {
        if (!PumpUntil([this] { return Idle() && window_.FLAG->isEnabled(); }))
            return false;
        seenViewer_ = false;
        QTest::mouseDClick(window_.FLAG, Qt::LeftButton);
        return PumpUntil([this] { return seenViewer_ && !window_.Viewer() && Idle(); });
    }

    std::string Counter() { return window_.Session().State().Display.Counter; }

    void End() { window_.Shutdown(); }

private:
    bool Idle()
    {
        const WatcherState& s = window_.Session().State();
        return !s.Busy && !s.ViewerSession && !window_.Viewer();
    }

    TMIRLA window_;
    QTimer closer_;
    bool seenViewer_ = false;
};

bool WriteSettings(const std::string& dir, int port, std::string* error)
{
    if (!EnsureConfigDir(dir, error) || !SeedConfigDir(dir, DefaultsDir(), error))
        return false;
    Settings s;
    ReadMirlaIni(dir, s);
    s.autoconnect = true;
    // Only the benchmark's own ticks check.
    s.autocheck = false;
    s.icon_tray = false;
    s.playsnd = false;
    TAccountList list;
    list.Append("bench", mirla::test::LoopbackAccount("bench", "bench", "bench-pw", port));
    return SaveConfig(dir, s, error) && SaveAccounts(dir, list, 0, error);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    mirla::test::TempDir dir("mirla-bench-growth");
    // The single-instance socket and the keyring stay private to this run.
    const std::string runtime = dir.Path() + "/run";
    const std::string config = dir.Path() + "/config";
    ::mkdir(runtime.c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime.c_str());
    QApplication app(argc, argv);

    mirla::test::DovecotServer server(std::vector<mirla::test::MailUser>{{"bench", "bench-pw"}});
    for (int i = 1; i <= kMessages; ++i)
        server.Deliver("bench", "From: sender@mirla.test\r\nTo: bench@mirla.test\r\nSubject: message " +
                                    std::to_string(i) + "\r\n\r\nBody of message " + std::to_string(i) + ".\r\n");
    std::string error;
    if (!WriteSettings(config, server.Port(), &error)) {
        std::fprintf(stderr, "mirla-bench-growth: %s\n", error.c_str());
        return 2;
    }

    Session session(config);
    if (!session.Start()) {
        std::fprintf(stderr, "mirla-bench-growth: the window did not settle\n");
        return 2;
    }
    Settle();
    const double idle = RssMb();

    bool ok = session.Check();
    Settle();
    const double firstCheck = RssMb();
    ok = ok && session.OpenViewer();
    Settle();
    const double firstViewer = RssMb();
    const std::string counter = session.Counter();

    // The rest interleaved, as a day's use would: a viewer after every
    // tenth check.
    int checks = 1, viewers = 1;
    while (ok && checks < kChecks) {
        ok = session.Check();
        ++checks;
        if (ok && checks % (kChecks / kViewers) == 0 && viewers < kViewers) {
            ok = session.OpenViewer();
            ++viewers;
        }
    }
    Settle();
    const double after = RssMb();
    session.End();
    if (!ok) {
        std::fprintf(stderr, "mirla-bench-growth: step %d checks / %d viewers did not end within %d ms\n", checks,
                     viewers, kStepLimitMs);
        return 2;
    }

    // Every check and every viewer is a session of its own on the server.
    const std::string log = server.Log();
    int logins = 0;
    for (std::size_t at = log.find("Login: user=<bench>"); at != std::string::npos;
         at = log.find("Login: user=<bench>", at + 1))
        ++logins;
    std::printf("resident memory, one process (%s platform), counter \"%s\", %d server logins:\n",
                qgetenv("QT_QPA_PLATFORM").constData(), counter.c_str(), logins);
    std::printf("  idle window after start           %7.1f MB\n", idle);
    std::printf("  after the first check             %7.1f MB\n", firstCheck);
    std::printf("  after the first viewer            %7.1f MB\n", firstViewer);
    std::printf("  after %d checks, %d viewers     %7.1f MB\n", checks, viewers, after);
    const double growth = after - firstViewer;
    std::printf("  growth after the first of each    %+7.1f MB (target <= %.0f MB)\n", growth, kTargetMb);
    return growth <= kTargetMb ? 0 : 3;
}
