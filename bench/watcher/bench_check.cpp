// One account check (connect, USER/PASS, STAT, LAST, QUIT through the
// watcher's check cycle) on a real Dovecot mailbox of 1,000 messages, timed
// against libcurl and the curl program doing the same login and STAT; and a
// check-all pass over 20 accounts. Prints medians and ratios.
#include "BenchSupport.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "watcher/core/WatcherSession.h"
#include "SessionSettings.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using mirla::test::DovecotServer;
using mirla::test::MailUser;

using mirla::bench::Median;

namespace {

constexpr int kMessages = 1000;
constexpr int kRounds = 41;
constexpr int kAccounts = 20;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::unique_ptr<TPOPAcc> Account(const std::string& user, int port)
{
    return mirla::test::LoopbackAccount(user, user, user + "-pw", port);
}

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// libcurl: a fresh connection each time, login and STAT, no transfer.
bool CurlStat(int port, const std::string& user)
{
    CURL* c = curl_easy_init();
    const std::string url = "pop3://127.0.0.1:" + std::to_string(port) + "/";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    const std::string pw = user + "-pw";
    curl_easy_setopt(c, CURLOPT_PASSWORD, pw.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "STAT");
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    return rc == CURLE_OK;
}

} // namespace

int main()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::vector<MailUser> users{{"big", "big-pw"}};
    for (int i = 0; i < kAccounts; ++i)
        users.push_back({"u" + std::to_string(i), "u" + std::to_string(i) + "-pw"});
    DovecotServer server(users);
    const int port = server.Port();
    for (int i = 0; i < kMessages; ++i)
        server.Deliver("big", "Subject: message " + std::to_string(i) + "\r\n\r\nbody " + std::to_string(i) + "\r\n");
    for (int i = 0; i < kAccounts; ++i)
        for (int k = 0; k < i % 4; ++k)
            server.Deliver("u" + std::to_string(i), "Subject: x\r\n\r\ny\r\n");

    // --- one check of the 1,000-message account
    NullCheckHost host;
    WatcherSession one("", host);
    one.Lists().AccountList.Append("big", Account("big", port));
    CheckCycle& cycle = one.Cycle();
    const WatcherState& state = one.State();
    cycle.ConnectLine();

    std::vector<double> ours, lib, prog;
    // Warm up: Dovecot builds its index on the first login.
    cycle.TimerTimer();
    CurlStat(port, "big");
    if (state.NbMsg != kMessages) {
        std::fprintf(stderr, "mirla-bench-check: expected %d messages, the check found %d\n", kMessages, state.NbMsg);
        return 1;
    }
    const std::string curlCmd = "curl -s -I -X STAT --user big:big-pw pop3://127.0.0.1:" + std::to_string(port) + "/";
    for (int r = 0; r < kRounds; ++r) {
        auto t0 = Clock::now();
        cycle.TimerTimer();
        auto t1 = Clock::now();
        if (!CurlStat(port, "big"))
            return 1;
        auto t2 = Clock::now();
        if (mirla::test::RunProgram({"sh", "-c", curlCmd}) != 0)
            return 1;
        auto t3 = Clock::now();
        ours.push_back(Ms(t0, t1));
        lib.push_back(Ms(t1, t2));
        prog.push_back(Ms(t2, t3));
    }
    const double o = Median(ours), l = Median(lib), p = Median(prog);
    std::printf("check of one account, %d messages (median of %d):\n", kMessages, kRounds);
    std::printf("  Mirla check cycle  %8.3f ms\n", o);
    std::printf("  libcurl STAT       %8.3f ms   ratio %.2fx (target <= 1.5x)\n", l, o / l);
    std::printf("  curl program STAT  %8.3f ms   ratio %.2fx\n", p, o / p);

    // --- a check-all pass over 20 accounts
    WatcherSession many("", host);
    mirla::test::ChangeConfig(many, [&](Settings& cfg) { cfg.checkall = true; });
    for (int i = 0; i < kAccounts; ++i)
        many.Lists().AccountList.Append("u" + std::to_string(i), Account("u" + std::to_string(i), port));
    CheckCycle& all = many.Cycle();
    all.ConnectLine();
    all.TimerTimer();
    std::vector<double> pass, curlPass;
    for (int r = 0; r < 11; ++r) {
        auto t0 = Clock::now();
        all.TimerTimer();
        auto t1 = Clock::now();
        for (int i = 0; i < kAccounts; ++i)
            CurlStat(port, "u" + std::to_string(i));
        auto t2 = Clock::now();
        pass.push_back(Ms(t0, t1));
        curlPass.push_back(Ms(t1, t2));
    }
    const double a = Median(pass), c = Median(curlPass);
    std::printf("check-all pass over %d accounts (median of 11): total %d\n", kAccounts, many.State().TotalCount);
    std::printf("  Mirla check cycle  %8.3f ms (%.3f ms per account)\n", a, a / kAccounts);
    std::printf("  libcurl, 20 STATs  %8.3f ms   ratio %.2fx\n", c, a / c);
    curl_global_cleanup();
    return o / l <= 1.5 ? 0 : 3;
}
