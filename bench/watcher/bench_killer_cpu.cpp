// CPU cost of the pop-up killer's 90 ms tick with 50 top-level windows open
// (half of them browser windows with titles nobody lists), on a private
// Xvfb with openbox. Two figures:
//   1. the running program (build/bin/mirla) with the killer on and off:
//      its CPU and the X server's over 20 s; the difference is the tick's;
//   2. the tick alone, in this process: CPU per tick here and in the X
//      server, and the X requests it sends.
// Target: the tick's share (program + X server) at most 1% of one core.
#include "BenchSupport.h"
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "config/StringLists.h"
#include "platform/linux/X11DesktopWindows.h"
#include "TestServers.h"
#include "watcher/core/PopupKiller.h"
#include "XServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWindows = 50;
constexpr int kSettleSeconds = 5;
constexpr int kMeasureSeconds = 20;
constexpr int kRounds = 3;

struct Share {
    double program = 0;  // % of one core
    double server = 0;
};

Share RunProgram(XServer& x, const std::string& dir, bool killer)
{
    const std::string config = dir + (killer ? "/on" : "/off");
    const std::string runtime = config + "-run";
    mkdir(runtime.c_str(), 0700);
    std::string error;
    if (!EnsureConfigDir(config, &error) || !SeedConfigDir(config, DefaultsDir(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(2);
    }
    Settings s;
    ReadMirlaIni(config, s);
    s.pkiller = killer;
    s.icon_tray = false;
    TKillerList list;
    list.Append("casino");
    list.Append("free prize");
    if (!SaveConfig(config, s, &error) || !SaveKiller(config, list, &error) ||
        !SaveAccounts(config, TAccountList{}, 0, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(2);
    }
    const std::string program = DefaultsDir() + "/../../bin/mirla";
    // Its output goes nowhere: the figures are all we want of it.
    const pid_t pid = x.Spawn({program, "--config-dir", config}, "",
                              {{"XDG_RUNTIME_DIR", runtime}, {"QT_QPA_PLATFORM", "xcb"}});
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    const double p0 = mirla::bench::CpuSeconds(pid), x0 = mirla::bench::CpuSeconds(x.ServerPid());
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
    const double p1 = mirla::bench::CpuSeconds(pid), x1 = mirla::bench::CpuSeconds(x.ServerPid());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    x.Stop(pid);
    return {100.0 * (p1 - p0) / wall, 100.0 * (x1 - x0) / wall};
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct TickCost {
    double ownSeconds = 0;     // per tick
    double serverSeconds = 0;  // per tick
    double requests = 0;       // per tick
};

// 20,000 ticks back to back on a connection of this process, closed again
// before the program runs.
std::optional<TickCost> TickAlone(const XServer& x)
{
    X11DesktopWindows desktop;
    for (int i = 0; i < 100 && int(desktop.TopLevelWindows().size()) < kWindows; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (int(desktop.TopLevelWindows().size()) < kWindows)
        return std::nullopt;
    TKillerList list;
    list.Append("casino");
    list.Append("free prize");
    int killed = 0;
    PopupKiller killer(desktop, list, killed);
    killer.POPUPKTimer();
    const long requests0 = desktop.Requests();
    const double own0 = ProcessCpuSeconds(), server0 = mirla::bench::CpuSeconds(x.ServerPid());
    // Enough ticks for the X server's figure, read in clock ticks of 10 ms.
    constexpr int kTicks = 20000;
    for (int i = 0; i < kTicks; ++i)
        killer.POPUPKTimer();
    return TickCost{(ProcessCpuSeconds() - own0) / kTicks, (mirla::bench::CpuSeconds(x.ServerPid()) - server0) / kTicks,
                    double(desktop.Requests() - requests0) / kTicks};
}

} // namespace

int main()
{
    XServer x(XServer::Options{true, false, "1024x768x24"});
    if (!x.Ok()) {
        std::fprintf(stderr, "mirla-bench-killer-cpu: %s\n", x.Error().c_str());
        return 2;
    }
    mirla::test::TempDir dir("mirla-bench-killer");
    x.Spawn({DefaultsDir() + "/../../bin/mirla-test-popup-windows", "--count", std::to_string(kWindows)});
    setenv("DISPLAY", x.Display().c_str(), 1);
    const std::optional<TickCost> alone = TickAlone(x);
    if (!alone) {
        std::fprintf(stderr, "mirla-bench-killer-cpu: the %d windows did not open\n", kWindows);
        return 2;
    }

    // 1. The running program, killer on and off.
    std::vector<double> on, off, onProgram, onServer;
    for (int r = 0; r < kRounds; ++r) {
        const Share a = RunProgram(x, dir.Path(), true);
        const Share b = RunProgram(x, dir.Path(), false);
        on.push_back(a.program + a.server);
        off.push_back(b.program + b.server);
        onProgram.push_back(a.program);
        onServer.push_back(a.server);
    }
    const double tickShare = mirla::bench::Median(on) - mirla::bench::Median(off);

    std::printf("pop-up killer, %d top-level windows (%d browser windows), 90 ms tick:\n", kWindows, kWindows / 2);
    std::printf("  tick alone: %.1f us CPU here + %.1f us in the X server per tick, %.2f X requests per tick\n",
                alone->ownSeconds * 1e6, alone->serverSeconds * 1e6, alone->requests);
    std::printf("              = %.3f %% of one core at 11 ticks a second\n",
                (alone->ownSeconds + alone->serverSeconds) * (1000.0 / 90.0) * 100.0);
    std::printf("  program, killer on:  mirla %.2f %% + X server %.2f %% (medians of %d x %d s)\n",
                mirla::bench::Median(onProgram), mirla::bench::Median(onServer), kRounds, kMeasureSeconds);
    std::printf("  program, killer off: mirla + X server %.2f %%\n", mirla::bench::Median(off));
    std::printf("  share caused by the tick: %.2f %% of one core (target <= 1%%)\n", tickShare);
    return tickShare <= 1.0 ? 0 : 3;
}
