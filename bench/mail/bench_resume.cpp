// One POP3S check (connect, handshake, USER, PASS, STAT, QUIT) through
// mirla-bench-relay, which holds every chunk 50 ms each way (--delay-ms N
// for another figure): the first check of a server, a full handshake,
// against the second, which resumes the first one's TLS session. Each round
// dials the relay on a new port, so its first check finds no session kept.
#include "BenchSupport.h"
#include "mail/OrnPOP3.h"
#include "mail/PosixSocket.h"
#include "TestPki.h"
#include "TestServers.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using mirla::bench::Median;
using mirla::test::DovecotServer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 5;

// Seconds for one check; negative when it failed. `resumed` tells whether
// the handshake took up an earlier session.
double Check(int port, bool& resumed)
{
    TOrnPOP pop;
    pop.Host = "127.0.0.1";
    pop.Port = std::to_string(port);
    pop.Security = TOrnPOP::TSecurity::Tls;
    pop.UserId = "bench";
    pop.UserPasswd = "bench-pw";
    auto t0 = Clock::now();
    pop.Connect();
    if (pop.Failed || !pop.Login())
        return -1;
    pop.Stat();
    pop.Quit();
    auto t1 = Clock::now();
    resumed = dynamic_cast<const PosixSocket&>(pop.SocketRef()).TlsResumed();
    return pop.Failed ? -1 : std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string delay = argc > 2 && std::string(argv[1]) == "--delay-ms" ? argv[2] : "50";
    mirla::test::TestPki pki;
    pki.TrustCa(true);
    DovecotServer server({{"bench", "bench-pw"}}, {pki.LocalFile(), pki.KeyFile()});
    server.Deliver("bench", "Subject: one\r\n\r\nbody\r\n");
    std::vector<double> firsts, seconds;
    for (int round = 0; round < kRounds; ++round) {
        const int port = mirla::test::FreeLoopbackPort();
        pid_t relay = ::fork();
        if (relay == 0) {
            ::execl(MIRLA_RELAY, MIRLA_RELAY, "--listen", std::to_string(port).c_str(), "--to",
                    ("127.0.0.1:" + std::to_string(server.TlsPort())).c_str(), "--delay-ms", delay.c_str(),
                    (char*)nullptr);
            ::_exit(127);
        }
        if (!mirla::test::WaitForPort(port, 5000)) {
            std::fprintf(stderr, "the relay did not start\n");
            return 1;
        }
        bool firstResumed = true, secondResumed = false;
        const double first = Check(port, firstResumed), second = Check(port, secondResumed);
        mirla::test::StopServer(relay);
        if (first < 0 || second < 0 || firstResumed || !secondResumed) {
            std::fprintf(stderr, "round %d: check failed or resumption not as expected\n%s", round,
                         server.Log().c_str());
            return 1;
        }
        firsts.push_back(first);
        seconds.push_back(second);
    }
    const double a = Median(firsts), b = Median(seconds);
    std::printf("POP3S check through a relay delaying %s ms each way (median of %d)\n", delay.c_str(), kRounds);
    std::printf("  first check, full handshake:  %.3f s\n", a);
    std::printf("  second check, resumed:        %.3f s  (%.2fx, %.0f ms less)\n", b, b / a, (a - b) * 1000);
    return 0;
}
