// Idle cost of push: 5 IMAP accounts idling on a real Dovecot, each with
// its watch, the window thread a Qt event loop with nothing else to do.
// Over 60 s: the process's CPU time (getrusage) and its context switches,
// per thread (/proc/self/task/*/status), so a thread that wakes up on a
// timer of its own shows. Target: CPU <= 0.1 % of one core, no periodic
// wakeups (a watch's thread sleeps in its socket wait until the server
// speaks: Dovecot's "still here" every 2 minutes at most).
#include "BenchSupport.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "watcher/core/ImapWatch.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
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

// Voluntary plus involuntary context switches of each thread, by thread id.
std::map<std::string, long> SwitchesByThread()
{
    std::map<std::string, long> out;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/status");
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
        out[e->d_name] = sum;
    }
    closedir(dir);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<mirla::test::MailUser> users;
    for (int i = 0; i < kAccounts; ++i)
        users.push_back({"bench" + std::to_string(i), "bench" + std::to_string(i) + "-pw"});
    mirla::test::DovecotServer store(users);

    QObject window;
    PostBack post = [&window](std::function<void()> result) {
        QMetaObject::invokeMethod(&window, std::move(result), Qt::QueuedConnection);
    };
    std::vector<std::unique_ptr<ImapWatch>> watches;
    int shown = 0;
    for (const mirla::test::MailUser& u : users) {
        store.Deliver(u.name, "Subject: waiting\r\n\r\nWaiting.\r\n");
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
        return 2;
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

    long total = 0, worst = 0;
    for (const auto& [tid, n] : after) {
        const auto b = before.find(tid);
        const long d = n - (b == before.end() ? 0 : b->second);
        total += d;
        worst = std::max(worst, d);
    }
    const double percent = 100.0 * cpu / wall;
    std::printf("idle cost of push: %d IMAP accounts idling on Dovecot for %.0f s (%zu threads):\n", kAccounts, wall,
                after.size());
    std::printf("  CPU                           %8.4f %% of one core (target <= 0.1 %%)\n", percent);
    std::printf("  context switches, process     %8ld\n", total);
    std::printf("  context switches, worst thread%8ld\n", worst);
    std::printf("  outcomes shown meanwhile      %8d\n", shown - shownBefore);
    std::printf("  still idling at the end       %8s\n", allIdling() ? "yes" : "NO");
    std::printf("command: build/bin/mirla-bench-push-idle\n");
    // Beyond the server's keep-alive (one per connection per 2 minutes) a
    // thread that switched more than a few times woke on its own.
    const bool quiet = worst <= 4 && total <= 4 * long(after.size());
    return percent <= 0.1 && quiet && allIdling() ? 0 : 3;
}
