// CPU used by the running program (build/bin/mirla on a private Xvfb) while
// it waits between check ticks, with the check timer armed: once with the
// window shown (the status scroller runs) and once hidden to the tray.
// Target: under 1% of one core.
#include "BenchSupport.h"
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "XServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The program gets this long after spawning before the first CPU reading, so its start-up work
// stays out of the figure.
constexpr int kSettleSeconds = 5;
constexpr int kMeasureSeconds = 20;

// Writes a config of its own for one mode, runs the program, and returns its CPU between two
// readings as a percentage of one core, or -1 when the config could not be written or a reading
// failed; for example, 0.1 s of CPU over 20 s is 0.5%.
double Measure(XServer& x, const std::string& dir, int pop3Port, bool hidden)
{
    // The shown and hidden runs get separate config and runtime directories, so the second run
    // does not read the files the first run wrote.
    const std::string config = dir + (hidden ? "/hidden" : "/shown");
    const std::string runtime = config + "-run";
    mkdir(runtime.c_str(), 0700);
    std::string error;
    if (!EnsureConfigDir(config, &error) || !SeedConfigDir(config, DefaultsDir(), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    Settings s;
    ReadMirlaIni(config, s);
    s.autoconnect = true;
    s.autocheck = true;
    // The check timer is armed at one minute, which is longer than the measured 20 s.
    s.minutes = 1;
    s.icon_tray = true;
    s.hidden = hidden;
    TAccountList list;
    list.Append("bench", mirla::test::LoopbackAccount("bench", "bench", "bench-pw", pop3Port));
    if (!SaveConfig(config, s, &error) || !SaveAccounts(config, list, 0, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    const std::string program = DefaultsDir() + "/../../bin/mirla";
    // Its output goes nowhere: the figures are all we want of it.
    const pid_t pid = x.Spawn({program, "--config-dir", config}, "",
                              {{"XDG_RUNTIME_DIR", runtime}, {"QT_QPA_PLATFORM", "xcb"}});
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    const double before = mirla::bench::CpuSeconds(pid);
    // The clock starts after the first reading, so the wall time covers exactly the span between
    // the two readings.
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
    const double after = mirla::bench::CpuSeconds(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The program is stopped before the readings are checked, so a failed reading does not leave
    // it running.
    x.Stop(pid);
    if (before < 0 || after < 0)
        return -1;
    return 100.0 * (after - before) / wall;
}

} // namespace

int main()
{
    XServer x(XServer::Options{true, true, "1024x768x24"});
    if (!x.Ok()) {
        std::fprintf(stderr, "mirla-bench-idle-cpu: %s\n", x.Error().c_str());
        return 2;
    }
    mirla::test::DovecotServer server(std::vector<mirla::test::MailUser>{{"bench", "bench-pw"}});
    mirla::test::TempDir dir("mirla-bench-idle");
    // Both runs share one X server and one Dovecot, and they run one after the other.
    const double shown = Measure(x, dir.Path(), server.Port(), false);
    const double hidden = Measure(x, dir.Path(), server.Port(), true);
    std::printf("idle CPU between check ticks (%d s, check timer armed, 1 minute):\n", kMeasureSeconds);
    std::printf("  window shown, scroller running  %6.2f %% of one core (target < 1%%)\n", shown);
    std::printf("  hidden to the tray              %6.2f %% of one core (target < 1%%)\n", hidden);
    // Exit status 0 needs both readings to exist and both to be under 1%; a -1 reading ends in
    // exit status 3.
    return shown >= 0 && hidden >= 0 && shown < 1.0 && hidden < 1.0 ? 0 : 3;
}
