// Check-all of 10 POP3S accounts through mirla-bench-relay (every chunk held
// 50 ms each way, --delay-ms N for another figure), as the main window runs
// it: each account's network work on its mailbox's line, up to ten at
// once, the results shown on the window thread in the accounts' order.
// Timed against one account alone and against curl checking the same 10
// accounts, all at once (--parallel) and one after another. Every round
// puts a new relay (a new port) in front of the server, so no TLS session
// is kept from an earlier round: each check does the full handshake, as
// curl does.
//
// The same run measures the window thread: a 5 ms timer on it records its
// worst lateness during the check-all and during the retrieve of a 20 MB
// message by the viewer's session.
#include "BenchSupport.h"
#include "DelayRelay.h"
#include "TestAccounts.h"
#include "TestPki.h"
#include "TestServers.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/CheckCycleHost.h"
#include "watcher/core/MailSessions.h"
#include "watcher/core/ViewerMailbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using mirla::bench::Median;
using mirla::test::DovecotServer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAccounts = 10;
constexpr int kRounds = 5;
constexpr std::size_t kBigMessage = 20u * 1024 * 1024;

// The window thread's worst lateness, as a 5 ms timer on it sees it.
class StallProbe {
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 late = since_.nsecsElapsed() / 1000000 - 5;
            worst_ = std::max(worst_, late);
            since_.restart();
        });
    }
    void Start()
    {
        worst_ = 0;
        since_.start();
        timer_.start();
    }
    qint64 Stop()
    {
        timer_.stop();
        return worst_;
    }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 worst_ = 0;
};

// Runs the window thread until `done` holds.
void RunUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// Seconds for a check-all pass of the first `count` accounts behind `port`;
// negative when one failed.
double CheckAll(int port, int count, qint64* worstStall)
{
    WatcherState state;
    Settings settings;
    settings.checkall = true;
    settings.notify = false;
    settings.timeout = 20000;
    SharedLists lists;
    for (int i = 0; i < count; ++i) {
        auto acc = mirla::test::LoopbackAccount("b" + std::to_string(i), "bench" + std::to_string(i),
                                                "bench" + std::to_string(i) + "-pw", port);
        acc->security = "tls";
        const std::string name = acc->acc_name;
        lists.AccountList.Append(name, std::move(acc));
    }
    QObject window;
    MailSessions mail([&window](std::function<void()> result) {
        QMetaObject::invokeMethod(&window, std::move(result), Qt::QueuedConnection);
    });
    NullCheckHost host;
    CheckCycle cycle(state, settings, lists.AccountList, mail, host);
    bool failed = false;
    cycle.AccountChecked = [&](int, bool f) { failed = failed || f; };
    cycle.ConnectLine();
    StallProbe probe;
    probe.Start();
    const auto t0 = Clock::now();
    cycle.TimerTimer();
    RunUntil([&] { return !state.Busy; });
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    if (worstStall)
        *worstStall = probe.Stop();
    return failed || state.TotalCount != count ? -1 : took;
}

// Seconds for curl to LIST the first `count` mailboxes behind `port`.
double Curl(int port, int count, bool parallel, const std::string& ca)
{
    std::vector<std::string> argv{"curl", "-s", "-o", "/dev/null", "--cacert", ca};
    if (parallel)
        argv.insert(argv.end(), {"--parallel", "--parallel-max", std::to_string(count)});
    for (int i = 0; i < count; ++i) {
        const std::string user = "bench" + std::to_string(i);
        argv.push_back("pop3s://" + user + ":" + user + "-pw@127.0.0.1:" + std::to_string(port) + "/");
        if (i + 1 < count)
            argv.push_back("-o"), argv.push_back("/dev/null");
    }
    const auto t0 = Clock::now();
    const int status = mirla::test::RunProgram(argv);
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    return status == 0 ? took : -1;
}

// The viewer's session retrieving message 1 of bench0 (20 MB) whole: the
// window thread's worst lateness meanwhile.
qint64 RetrieveStall(int port)
{
    auto acc = mirla::test::LoopbackAccount("b0", "bench0", "bench0-pw", port);
    acc->security = "tls";
    QObject window;
    MailSessions mail([&window](std::function<void()> result) {
        QMetaObject::invokeMethod(&window, std::move(result), Qt::QueuedConnection);
    });
    ViewerMailbox box(mail, *acc, mail.Post(), [](const std::string&, const std::string& msg) {
        std::fprintf(stderr, "retrieve: %s\n", msg.c_str());
    });
    bool opened = false, fetched = false, ok = false;
    box.Open(20000, std::nullopt, [&](ViewerMailbox::Opened) { opened = true; });
    RunUntil([&] { return opened; });
    StallProbe probe;
    probe.Start();
    TOrnMsg like;
    box.Fetch(1, ViewerMailbox::Part::Whole, 0, like, [](int, long) {}, [&](ViewerMailbox::Fetched f) {
        ok = f.ok && f.msg && f.msg->Size >= kBigMessage;
        fetched = true;
    });
    RunUntil([&] { return fetched; });
    const qint64 worst = probe.Stop();
    box.Quit();
    mail.WaitIdle(std::chrono::seconds(10));
    return ok ? worst : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int delay = argc > 2 && std::string(argv[1]) == "--delay-ms" ? std::atoi(argv[2]) : 50;
    mirla::test::TestPki pki;
    pki.TrustCa(true);
    std::vector<mirla::test::MailUser> users;
    for (int i = 0; i < kAccounts; ++i)
        users.push_back({"bench" + std::to_string(i), "bench" + std::to_string(i) + "-pw"});
    DovecotServer server(users, {pki.LocalFile(), pki.KeyFile()});
    for (const auto& u : users)
        server.Deliver(u.name, "Subject: one\r\n\r\nbody\r\n");

    std::vector<double> all, one, parallel, serial;
    std::vector<double> stalls;
    for (int round = 0; round < kRounds; ++round) {
        // A fresh relay, a fresh port: nothing to resume from earlier rounds.
        auto measure = [&](const std::function<double(int port)>& f) {
            mirla::test::DelayRelay relay(MIRLA_RELAY, server.TlsPort(), delay);
            return f(relay.Port());
        };
        qint64 stall = 0;
        all.push_back(measure([&](int port) { return CheckAll(port, kAccounts, &stall); }));
        stalls.push_back(double(stall));
        one.push_back(measure([&](int port) { return CheckAll(port, 1, nullptr); }));
        parallel.push_back(measure([&](int port) { return Curl(port, kAccounts, true, pki.CaFile()); }));
        serial.push_back(measure([&](int port) { return Curl(port, kAccounts, false, pki.CaFile()); }));
        for (double v : {all.back(), one.back(), parallel.back(), serial.back()})
            if (v < 0) {
                std::fprintf(stderr, "round %d: a check failed\n%s", round, server.Log().c_str());
                return 1;
            }
    }
    const double a = Median(all), o = Median(one), p = Median(parallel), s = Median(serial);
    std::printf("Check-all of %d POP3S accounts through a relay delaying %d ms each way (median of %d)\n", kAccounts,
                delay, kRounds);
    std::printf("  mirla, all %d accounts:        %.3f s\n", kAccounts, a);
    std::printf("  mirla, one account alone:      %.3f s  (all / one = %.2fx; target <= 1.5x)\n", o, a / o);
    std::printf("  curl --parallel, %d accounts:  %.3f s  (mirla / curl = %.2fx; target <= 1.1x)\n", kAccounts, p,
                a / p);
    std::printf("  curl one after another:        %.3f s  (mirla / curl = %.2fx)\n", s, a / s);
    std::printf("  window thread, worst lateness of a 5 ms timer during check-all: %.0f ms (median of rounds; "
                "target <= 20 ms)\n",
                Median(stalls));

    // The 20 MB message, straight into bench0's mailbox.
    std::string big = "Subject: big\r\nContent-Type: application/octet-stream\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n";
    mirla::bench::AppendBase64Lines(big, kBigMessage);
    server.Clear("bench0");
    server.Deliver("bench0", big);
    std::vector<double> retrieveStalls;
    for (int round = 0; round < 3; ++round) {
        mirla::test::DelayRelay relay(MIRLA_RELAY, server.TlsPort(), 0);
        const qint64 worst = RetrieveStall(relay.Port());
        if (worst < 0) {
            std::fprintf(stderr, "the 20 MB retrieve failed\n");
            return 1;
        }
        retrieveStalls.push_back(double(worst));
    }
    std::printf("  window thread, worst lateness during a 20 MB POP3S retrieve and parse: %.0f ms (median of 3; "
                "target <= 20 ms)\n",
                Median(retrieveStalls));
    return 0;
}
