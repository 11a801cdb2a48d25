// The viewer on a mailbox whose first message is 20 MB (a text part and a
// large attachment), from a real Dovecot over loopback:
// - the flag's double click to the first text drawn in the viewer, with
//   header_only off and readlg on (nblg 10), against `curl -X "TOP 1 10"`;
// - `mirla-cli view --full 1` (readlg off: the whole message) against
//   `curl pop3://…/1`;
// medians of several runs in the same run, and peak memory;
// - then a 50 MB message (or as many MB as the first argument says) of
//   one-character lines: `mirla-cli view --full 2`
//   and the viewer window opening it (this program again, as a child, so
//   its peak memory is its own), time and peak memory, medians of 3.
#include "BenchSupport.h"
#include "config/ConfigFiles.h"
#include "config/StringLists.h"
#include "platform/DesktopOpener.h"
#include "skin/SkinLoader.h"
#include "TestServers.h"
#include "viewer/TMsgList.h"
#include "viewer/TTransparentMemo.h"
#include "watcher/core/ReadMailCommand.h"
#include "watcher/core/WatcherSession.h"

#include <QApplication>
#include <QEvent>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using mirla::test::DovecotServer;
using Clock = std::chrono::steady_clock;

using mirla::bench::Median;

namespace {

constexpr std::size_t kMessageSize = 20u * 1024 * 1024;
// The first argument may give another size in MB (the classic viewer
// needed some 280 MB a MB of such lines).
std::size_t kShortLinesSize = 50u * 1024 * 1024;
constexpr int kRounds = 5;
constexpr int kShortLineRounds = 3;

// The most lines for its size: every line one character.
std::string ShortLinesMessage()
{
    std::string m = "From: Ann <ann@example.org>\r\nTo: bench@example.org\r\nSubject: short lines\r\n"
                    "Date: Tue, 4 Jun 2024 09:00:00 +0000\r\n\r\n";
    m.reserve(kShortLinesSize + 3);
    while (m.size() < kShortLinesSize)
        m += "x\r\n";
    return m;
}

std::string BigMessage()
{
    std::string m = "From: Ann <ann@example.org>\r\nTo: bench@example.org\r\nSubject: big\r\n"
                    "Date: Tue, 4 Jun 2024 09:00:00 +0000\r\n"
                    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                    "--B\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    for (int i = 1; i <= 40; ++i)
        m += "Zeile " + std::to_string(i) + " des Berichts, Grüße.\r\n";
    m += "--B\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n";
    mirla::bench::AppendBase64Lines(m, kMessageSize);
    return m + "--B--\r\n";
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs a program with its output to /dev/null; its peak resident memory
// (KB) into *maxRssKb.
bool Run(const std::vector<std::string>& argv, long* maxRssKb = nullptr)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage ru {};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid)
        return false;
    if (maxRssKb)
        *maxRssKb = ru.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct NoDesktop : DesktopOpener {
    void OpenUrl(const std::string&, Failed) override {}
    void StartProgram(const std::string&, const std::vector<std::string>&, Failed) override {}
    void StartMailProgram(MailFailed) override {}
};

// The main window's part: draws nothing.
struct Host : NullCheckHost {};

// Opens the real viewer and notes when its text area first paints text.
struct Opener : WindowOpener {
    WatcherSession* session = nullptr;
    SkinData* skin = nullptr;
    NoDesktop desktop;
    Clock::time_point firstText {};
    std::size_t lines = 0;
    int message = 1;
    bool closed = false;

    // The message's text, not the waiting line shown while it comes.
    struct PaintWatch : QObject {
        Opener* owner;
        TMsgList* viewer;
        TTransparentMemo* memo;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && owner->firstText == Clock::time_point {} && memo->HasLines() &&
                !viewer->Core().Working())
                owner->firstText = Clock::now();
            return false;
        }
    };

    bool ViewerOpen() const override { return false; }
    void ReapplyOnTop() override {}
    void OpenComposer(const ComposeMode&) override {}
    void OpenOptions() override {}
    bool OpenAccountWizard(TAccountList&) override { return false; }
    void OpenViewer(const ViewerMode& asked) override
    {
        // The message measured instead of the first one.
        ViewerMode mode = asked;
        mode.first = message;
        TMsgList viewer(*session, *skin, desktop, *this, mode, false);
        PaintWatch watch;
        watch.owner = this;
        watch.viewer = &viewer;
        watch.memo = viewer.Mess;
        viewer.Mess->viewport()->installEventFilter(&watch);
        viewer.Start();
        viewer.show();
        // Sleeps until an event comes (a result, a paint): a loop that
        // spun here would take a core from the mail work it waits for.
        while (firstText == Clock::time_point {})
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        lines = viewer.Mess->Lines().size();
        viewer.Mess->viewport()->removeEventFilter(&watch);
        viewer.CloseMsgClick();
        closed = true;
    }

    // The double click returns at once; the viewer opens once its session
    // is there, as an event.
    void ReadMail()
    {
        ReadMailCommand(*session, *this).FLAGDblClick();
        while (!closed)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
};

// Mail work on the lines' threads, results as queued events, as in the
// program.
void PostToWindowThread(std::function<void()> result)
{
    QMetaObject::invokeMethod(qApp, std::move(result), Qt::QueuedConnection);
}

} // namespace

// The child's part: opens the viewer on message `n` of the account in the
// settings folder `dir`, as a double click would, and ends.
int OpenViewer(const std::string& dir, int n)
{
    SkinLoader skin;
    Host host;
    WatcherSession session(dir, host, nullptr, PostToWindowThread);
    Settings settings;
    ReadMirlaIni(dir, settings);
    ReadAccounts(dir, session.Lists().AccountList, settings);
    session.ChangeSettings(settings);
    skin.setSkinPath(session.Config().current_skin);
    skin.setSettingsFile(dir + "/Mirla.ini");
    if (!skin.LoadSkin())
        return 1;
    session.Cycle().ConnectLine();
    session.Cycle().CheckAccount(true, false);
    if (session.State().NbMsg < n)
        return 1;
    Opener opener;
    opener.session = &session;
    opener.skin = &skin.data();
    opener.message = n;
    opener.ReadMail();
    std::printf("%zu lines shown\n", opener.lines);
    return 0;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--open")
        return OpenViewer(argv[2], std::atoi(argv[3]));
    if (argc == 2 && std::atoi(argv[1]) > 0)
        kShortLinesSize = std::size_t(std::atoi(argv[1])) * 1024 * 1024;

    DovecotServer server({{"bench", "bench-pw"}});
    {
        const std::string message = BigMessage();
        server.Deliver("bench", message);
        std::printf("message 1: %.1f MB\n", double(message.size()) / (1024 * 1024));
    }
    mirla::test::TempDir dir("mirla-bench-view");
    Settings settings;
    settings.current_skin = std::string(MIRLA_BENCH_SKINS) + "/Default/";
    settings.readlg = true;
    settings.nblg = 10;
    settings.timeout = 30000;
    TAccountList accounts;
    auto acc = std::make_unique<TPOPAcc>();
    acc->acc_name = "bench";
    acc->host_name = "127.0.0.1";
    acc->user_name = "bench";
    acc->password = "bench-pw";
    acc->port_number = server.Port();
    accounts.Append("bench", std::move(acc));
    std::string error;
    if (!SaveConfig(dir.Path(), settings, &error) || !SaveAccounts(dir.Path(), accounts, 0, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    SkinLoader skin;
    skin.setSkinPath(settings.current_skin);
    skin.setSettingsFile(dir.Path() + "/Mirla.ini");
    if (!skin.LoadSkin()) {
        std::fprintf(stderr, "no skin at %s\n", settings.current_skin.c_str());
        return 1;
    }

    const std::string base = "pop3://bench:bench-pw@127.0.0.1:" + std::to_string(server.Port()) + "/";
    std::vector<double> opens, tops;
    std::size_t shownLines = 0;
    for (int round = 0; round < kRounds; ++round) {
        Host host;
        WatcherSession session(dir.Path(), host, nullptr, PostToWindowThread);
        Settings settings;
        ReadMirlaIni(dir.Path(), settings);
        ReadAccounts(dir.Path(), session.Lists().AccountList, settings);
        session.ChangeSettings(settings);
        session.Cycle().ConnectLine();
        session.Cycle().CheckAccount(true, false);
        if (session.State().NbMsg != 1) {
            std::fprintf(stderr, "check failed\n%s", server.Log().c_str());
            return 1;
        }
        Opener opener;
        opener.session = &session;
        opener.skin = &skin.data();
        const auto t0 = Clock::now();
        opener.ReadMail();
        opens.push_back(Seconds(opener.firstText - t0));
        shownLines = opener.lines;

        const auto t1 = Clock::now();
        if (!Run({"curl", "-s", base, "-X", "TOP 1 10"})) {
            std::fprintf(stderr, "curl TOP failed\n");
            return 1;
        }
        tops.push_back(Seconds(Clock::now() - t1));
    }
    const long viewerPeak = mirla::bench::ProcStatusKb("VmHWM:");
    double a = Median(opens), b = Median(tops);
    std::printf("double click to the first text in the viewer (median of %d, %zu lines): %.3f s\n", kRounds,
                shownLines, a);
    std::printf("curl -X \"TOP 1 10\", process start included (median of %d):        %.3f s\n", kRounds, b);
    std::printf("open ratio: %.2fx curl (target <= 1.5x)\n", a / b);

    // A full read fetches the whole message only with readlg off (with it
    // on, even Read Mail takes the first nblg lines).
    settings.readlg = false;
    if (!SaveConfig(dir.Path(), settings, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<double> views, fulls;
    long cliPeak = 0, curlPeak = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto t0 = Clock::now();
        if (!Run({MIRLA_CLI, "view", "--config-dir", dir.Path(), "--full", "1"}, &cliPeak)) {
            std::fprintf(stderr, "mirla-cli view failed\n");
            return 1;
        }
        const auto t1 = Clock::now();
        if (!Run({"curl", "-s", base + "1", "-o", "/dev/null"}, &curlPeak)) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        views.push_back(Seconds(t1 - t0));
        fulls.push_back(Seconds(Clock::now() - t1));
    }
    a = Median(views);
    b = Median(fulls);
    std::printf("mirla-cli view --full 1 (median of %d): %.3f s\n", kRounds, a);
    std::printf("curl pop3://…/1 (median of %d):         %.3f s\n", kRounds, b);
    std::printf("full view ratio: %.2fx curl (target <= 1.2x)\n", a / b);
    std::printf("peak memory: mirla-cli view --full %.1f MB (curl %.1f MB); benchmark process with Qt and %d viewer "
                "openings %.1f MB\n",
                double(cliPeak) / 1024, double(curlPeak) / 1024, kRounds, double(viewerPeak) / 1024);

    server.Deliver("bench", ShortLinesMessage());
    std::printf("message 2: %.1f MB of one-character lines\n", double(kShortLinesSize) / (1024 * 1024));
    std::vector<double> cliTimes, cliPeaks, openTimes, openPeaks, curlTimes;
    for (int round = 0; round < kShortLineRounds; ++round) {
        long peak = 0;
        auto t0 = Clock::now();
        if (!Run({MIRLA_CLI, "view", "--config-dir", dir.Path(), "--full", "2"}, &peak)) {
            std::fprintf(stderr, "mirla-cli view 2 failed\n");
            return 1;
        }
        cliTimes.push_back(Seconds(Clock::now() - t0));
        cliPeaks.push_back(double(peak) / 1024);
        t0 = Clock::now();
        if (!Run({"/proc/self/exe", "--open", dir.Path(), "2"}, &peak)) {
            std::fprintf(stderr, "opening the viewer on message 2 failed\n");
            return 1;
        }
        openTimes.push_back(Seconds(Clock::now() - t0));
        openPeaks.push_back(double(peak) / 1024);
        t0 = Clock::now();
        if (!Run({"curl", "-s", base + "2", "-o", "/dev/null"})) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        curlTimes.push_back(Seconds(Clock::now() - t0));
    }
    std::printf("mirla-cli view --full 2 (median of %d): %.2f s, peak %.0f MB\n", kShortLineRounds,
                Median(cliTimes), Median(cliPeaks));
    std::printf("viewer window on message 2, process start included (median of %d): %.2f s, peak %.0f MB\n",
                kShortLineRounds, Median(openTimes), Median(openPeaks));
    std::printf("curl pop3://…/2 (median of %d): %.2f s\n", kShortLineRounds, Median(curlTimes));
    return 0;
}
