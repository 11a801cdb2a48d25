// Idle cost of push: 5 IMAP accounts idling on a real Dovecot for 60 s.
// First the five watches alone in this process, the window thread a Qt
// event loop with nothing else to do: CPU time (getrusage) and context
// switches per thread (/proc/self/task/*/status), so a thread that wakes
// on a timer of its own shows. Then the real program (build/bin/mirla on a
// private Xvfb) with the same 5 accounts, hidden to the tray, the check
// timer armed at 1 minute: its CPU time and its threads' switches, the
// Part's timers included. Target: CPU <= 0.1 % of one core, no periodic
// wakeups beyond the Part's timers (a watch's thread sleeps in its socket
// wait until the server speaks: Dovecot's "still here" every 2 minutes).
#include "TestAccounts.h"
#include "TestServers.h"
#include "XServer.h"
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "watcher/core/ImapWatch.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAccounts = 5;
constexpr int kSettleSeconds = 3;
constexpr int kMeasureSeconds = 60;

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Voluntary plus involuntary context switches of each thread of `process`
// ("self" or a pid), by thread id and name.
std::map<std::string, long> SwitchesByThread(const std::string& process = "self")
{
    std::map<std::string, long> out;
    const std::string tasks = "/proc/" + process + "/task/";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + e->d_name + "/status");
        std::string name;
        std::getline(std::ifstream(tasks + e->d_name + "/comm") >> std::ws, name);
        std::string key;
        long sum = 0;
        while (in >> key) {
            if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
                long n = 0;
                in >> n;
                sum += n;
            }
            std::string rest;
            std::getline(in, rest);
        }
        out[std::string(e->d_name) + " " + name] = sum;
    }
    closedir(dir);
    return out;
}

// CPU time of all threads of `process` so far, in seconds, to the
// nanosecond (/proc/<pid>/task/*/schedstat: /proc/<pid>/stat counts 10 ms
// ticks, too coarse for a figure of 0.1 % over a minute); threads that
// ended meanwhile are not counted.
double ThreadCpuSeconds(const std::string& process)
{
    const std::string tasks = "/proc/" + process + "/task/";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    double sum = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + e->d_name + "/schedstat");
        long long ns = 0;
        if (in >> ns)
            sum += double(ns) / 1e9;
    }
    closedir(dir);
    return sum;
}

struct Switches {
    long total = 0;
    long worst = 0;
    std::string worstThread;
};

Switches Between(const std::map<std::string, long>& before, const std::map<std::string, long>& after)
{
    Switches s;
    for (const auto& [thread, n] : after) {
        const auto b = before.find(thread);
        const long d = n - (b == before.end() ? 0 : b->second);
        s.total += d;
        if (d > s.worst) {
            s.worst = d;
            s.worstThread = thread;
        }
    }
    return s;
}

// Lines of Dovecot's log that say an IMAP login succeeded.
int ImapLogins(const mirla::test::DovecotServer& store)
{
    std::istringstream log(store.Log());
    int n = 0;
    for (std::string line; std::getline(log, line);)
        n += line.find("imap-login:") != std::string::npos && line.find(" Login: ") != std::string::npos;
    return n;
}

// The real program with the accounts, hidden, on its own X server: its
// CPU in % of one core over kMeasureSeconds (all its threads, to the
// nanosecond) and its switches; negative CPU
// when it could not be measured.
double MeasureProgram(const mirla::test::DovecotServer& store, const std::vector<mirla::test::MailUser>& users,
                      Switches& switches, int& reconnects)
{
    XServer x(XServer::Options{true, true, "1024x768x24"});
    if (!x.Ok()) {
        std::fprintf(stderr, "mirla-bench-push-idle: %s\n", x.Error().c_str());
        return -1;
    }
    mirla::test::TempDir dir("mirla-bench-push-idle");
    const std::string config = dir.Path() + "/config";
    const std::string runtime = dir.Path() + "/run";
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
    s.minutes = 1;
    s.icon_tray = true;
    s.hidden = true;
    TAccountList list;
    for (const mirla::test::MailUser& u : users) {
        auto account = mirla::test::LoopbackAccount(u.name, u.name, u.password, store.ImapPort());
        account->protocol = "imap";
        list.Append(u.name, std::move(account));
    }
    if (!SaveConfig(config, s, &error) || !SaveAccounts(config, list, 0, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    const int loginsBefore = ImapLogins(store);
    const std::string program = DefaultsDir() + "/../../bin/mirla";
    const std::string output = dir.Path() + "/output.txt";
    const pid_t pid = x.Spawn({program, "--config-dir", config}, output,
                              {{"XDG_RUNTIME_DIR", runtime}, {"QT_QPA_PLATFORM", "xcb"}});
    const int expected = loginsBefore + int(users.size());
    if (!mirla::test::WaitUntil([&] { return ImapLogins(store) >= expected; }, 30000)) {
        std::fprintf(stderr, "mirla-bench-push-idle: the program's watches did not log in\n%s\n%s\n",
                     mirla::test::ReadFile(output).c_str(), store.Log().c_str());
        x.Stop(pid);
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds + 2));
    const std::string process = std::to_string(pid);
    const std::map<std::string, long> before = SwitchesByThread(process);
    const double cpu0 = ThreadCpuSeconds(process);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
    const double cpu1 = ThreadCpuSeconds(process);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    switches = Between(before, SwitchesByThread(process));
    reconnects = ImapLogins(store) - expected;
    x.Stop(pid);
    if (cpu0 < 0 || cpu1 < 0)
        return -1;
    return 100.0 * (cpu1 - cpu0) / wall;
}

// The five watches alone in this process: CPU in % of one core over
// kMeasureSeconds and the switches of its threads; negative CPU when the
// watches did not all come to idle.
double MeasureWatches(QCoreApplication& app, const mirla::test::DovecotServer& store,
                      const std::vector<mirla::test::MailUser>& users, Switches& own, int& threads, int& shownMeanwhile,
                      bool& stillIdling)
{
    QObject window;
    PostBack post = [&window](std::function<void()> result) {
        QMetaObject::invokeMethod(&window, std::move(result), Qt::QueuedConnection);
    };
    std::vector<std::unique_ptr<ImapWatch>> watches;
    int shown = 0;
    for (const mirla::test::MailUser& u : users) {
        auto account = mirla::test::LoopbackAccount(u.name, u.name, u.password, store.ImapPort());
        account->protocol = "imap";
        watches.push_back(std::make_unique<ImapWatch>(
            *account, 10000, post, [] { return std::make_shared<TOrnIMAP>(); },
            [&shown](const CheckOutcome&) { ++shown; }));
        watches.back()->Start();
    }
    const auto end = Clock::now() + std::chrono::seconds(20);
    auto allIdling = [&] {
        for (const auto& w : watches)
            if (!w->Idling())
                return false;
        return true;
    };
    while (!allIdling() && Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!allIdling()) {
        std::fprintf(stderr, "mirla-bench-push-idle: not every watch is idling\n%s\n", store.Log().c_str());
        return -1;
    }
    // Settled: the logins' last replies read, nothing left in the queue.
    QTimer::singleShot(kSettleSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();

    const int shownBefore = shown;
    const std::map<std::string, long> before = SwitchesByThread();
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    QTimer::singleShot(kMeasureSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    const std::map<std::string, long> after = SwitchesByThread();

    own = Between(before, after);
    const double percent = 100.0 * cpu / wall;
    stillIdling = allIdling();
    watches.clear();

    threads = int(after.size());
    shownMeanwhile = shown - shownBefore;
    return percent;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<mirla::test::MailUser> users;
    for (int i = 0; i < kAccounts; ++i)
        users.push_back({"bench" + std::to_string(i), "bench" + std::to_string(i) + "-pw"});
    mirla::test::DovecotServer store(users);
    for (const mirla::test::MailUser& u : users)
        store.Deliver(u.name, "Subject: waiting\r\n\r\nWaiting.\r\n");

    const bool programOnly = argc > 1 && std::string(argv[1]) == "--program";
    Switches own;
    int threads = 0, shown = 0;
    bool stillIdling = true;
    const double percent = programOnly ? 0 : MeasureWatches(app, store, users, own, threads, shown, stillIdling);
    if (percent < 0)
        return 2;

    Switches program;
    int reconnects = 0;
    const double programPercent = MeasureProgram(store, users, program, reconnects);

    std::printf("idle cost of push: %d IMAP accounts idling on Dovecot for %d s\n", kAccounts, kMeasureSeconds);
    // With --program the watches alone were not measured: nothing to show.
    if (!programOnly) {
        std::printf("the watches alone (%d threads):\n", threads);
        std::printf("  CPU                             %8.4f %% of one core (target <= 0.1 %%)\n", percent);
        std::printf("  context switches, process       %8ld\n", own.total);
        std::printf("  context switches, worst thread  %8ld  %s\n", own.worst, own.worstThread.c_str());
        std::printf("  outcomes shown meanwhile        %8d\n", shown);
        std::printf("  still idling at the end         %8s\n", stillIdling ? "yes" : "NO");
    }
    std::printf("the program, hidden to the tray, check timer at 1 minute:\n");
    std::printf("  CPU                             %8.4f %% of one core (target <= 0.1 %%)\n", programPercent);
    std::printf("  context switches, process       %8ld\n", program.total);
    std::printf("  context switches, worst thread  %8ld  %s\n", program.worst, program.worstThread.c_str());
    std::printf("  IMAP logins beyond the first 5  %8d\n", reconnects);
    std::printf("command: build/bin/mirla-bench-push-idle%s\n", programOnly ? " --program" : "");
    // Beyond the server's keep-alive (one per connection per 2 minutes) a
    // watch's thread that switched more than a few times woke on its own.
    const bool quiet = own.worst <= 4 && own.total <= 4 * long(threads);
    const bool ok = percent <= 0.1 && quiet && stillIdling && programPercent >= 0 && programPercent <= 0.1
                    && reconnects == 0;
    return ok ? 0 : 3;
}
