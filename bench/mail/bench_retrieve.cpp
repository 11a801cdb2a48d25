// Retrieval of a 20 MB message from a real Dovecot over loopback, timed
// against curl fetching the same message in the same run, in plain text and
// over POP3S; and the peak memory of retrieve plus parse (measured in a
// fresh child process so the benchmark's own copy of the message does not
// count).
#include "BenchSupport.h"
#include "mail/OrnMsg.h"
#include "mail/OrnPOP3.h"
#include "TestPki.h"
#include "TestServers.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using mirla::test::DovecotServer;

using mirla::bench::Median;

namespace {

constexpr std::size_t kMessageSize = 20u * 1024 * 1024;
constexpr int kRounds = 5;

std::string BigMessage()
{
    std::string m = "From: Ann <ann@example.org>\r\nTo: bench@example.org\r\nSubject: big\r\n"
                    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                    "--B\r\nContent-Type: text/plain\r\n\r\nA large attachment follows.\r\n"
                    "--B\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\n";
    mirla::bench::AppendBase64Lines(m, kMessageSize);
    return m + "--B--\r\n";
}

using Clock = std::chrono::steady_clock;

bool Fetch(int port, TOrnMsg& msg, Clock::time_point* lastChunk = nullptr, bool tls = false,
           std::string* cipher = nullptr)
{
    TOrnPOP pop;
    pop.Security = tls ? TOrnPOP::TSecurity::Tls : TOrnPOP::TSecurity::None;
    if (lastChunk)
        pop.OnReceiveTextFromSocket = [&](MailConnection&, const std::string&) { *lastChunk = Clock::now(); };
    pop.Host = "127.0.0.1";
    pop.Port = std::to_string(port);
    pop.UserId = "bench";
    pop.UserPasswd = "bench-pw";
    pop.Connect();
    if (pop.Failed || !pop.Login())
        return false;
    if (cipher)
        *cipher = pop.SocketRef().TlsDescription();
    pop.Stat();
    bool ok = pop.Retrieve(1, msg);
    pop.Quit();
    return ok;
}

// Child: one retrieve plus parse; prints the resident memory it added.
int MeasureMemory(int port)
{
    long before = mirla::bench::ProcStatusKb("VmRSS:");
    {
        TOrnMsg msg;
        if (!Fetch(port, msg) || msg.AttachedFiles.Count() != 1)
            return 2;
    }
    // The kernel's own high-water mark of this process: getrusage's peak
    // would start from the size of the benchmark that forked it.
    std::printf("%ld %ld\n", before, mirla::bench::ProcStatusKb("VmHWM:"));
    return 0;
}

// The same retrieve over implicit TLS against `curl pop3s://` with the
// same server, certificate and trust.
bool MeasureTls(std::string message)
{
    mirla::test::TestPki pki;
    pki.TrustCa(true);
    DovecotServer server({{"bench", "bench-pw"}}, {pki.LocalFile(), pki.KeyFile()});
    server.Deliver("bench", message);
    message.clear();
    message.shrink_to_fit();
    const std::string url = "pop3s://bench:bench-pw@127.0.0.1:" + std::to_string(server.TlsPort()) + "/1";
    std::vector<double> ours, transfers, curls;
    std::string cipher;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        Clock::time_point lastChunk;
        {
            TOrnMsg msg;
            if (!Fetch(server.TlsPort(), msg, &lastChunk, true, &cipher)) {
                std::fprintf(stderr, "retrieve over TLS failed\n%s", server.Log().c_str());
                return false;
            }
        }
        auto t1 = Clock::now();
        if (mirla::test::RunProgram({"curl", "-s", "--cacert", pki.CaFile(), url, "-o", "/dev/null"}) != 0) {
            std::fprintf(stderr, "curl pop3s failed\n");
            return false;
        }
        auto t2 = Clock::now();
        ours.push_back(std::chrono::duration<double>(t1 - t0).count());
        transfers.push_back(std::chrono::duration<double>(lastChunk - t0).count());
        curls.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    std::string verbose;
    mirla::test::RunProgram({"curl", "-sv", "--cacert", pki.CaFile(), url, "-o", "/dev/null"}, nullptr, &verbose);
    const std::size_t at = verbose.find("SSL connection using ");
    const std::string curlCipher = at == std::string::npos ? "?" : verbose.substr(at + 21, verbose.find('\n', at) - at - 21);
    double a = Median(ours), x = Median(transfers), b = Median(curls);
    std::printf("POP3S session with retrieve+parse (median of %d): %.3f s  [%s]\n", kRounds, a, cipher.c_str());
    std::printf("  of which up to the last chunk:                  %.3f s\n", x);
    std::printf("curl pop3s://, process start included:          %.3f s  [%s]\n", b, curlCipher.c_str());
    std::printf("TLS time ratio: transfer %.2fx curl (target <= 1.1x); with the parse %.2fx\n", x / b, a / b);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--memory-child")
        return MeasureMemory(std::atoi(argv[2]));

    DovecotServer server({{"bench", "bench-pw"}});
    std::string message = BigMessage();
    server.Deliver("bench", message);
    std::printf("message: %.1f MB\n", double(message.size()) / (1024 * 1024));
    message.clear();
    message.shrink_to_fit();

    std::vector<double> ours, transfers, curls;
    std::string url = "pop3://bench:bench-pw@127.0.0.1:" + std::to_string(server.Port()) + "/1";
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        Clock::time_point lastChunk;
        {
            TOrnMsg msg;
            if (!Fetch(server.Port(), msg, &lastChunk)) {
                std::fprintf(stderr, "retrieve failed\n%s", server.Log().c_str());
                return 1;
            }
        }
        auto t1 = Clock::now();
        if (mirla::test::RunProgram({"curl", "-s", url, "-o", "/dev/null"}) != 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        auto t2 = Clock::now();
        ours.push_back(std::chrono::duration<double>(t1 - t0).count());
        transfers.push_back(std::chrono::duration<double>(lastChunk - t0).count());
        curls.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    double a = Median(ours), x = Median(transfers), b = Median(curls);
    std::printf("session with retrieve+parse (median of %d): %.3f s\n", kRounds, a);
    std::printf("  of which up to the last chunk:           %.3f s\n", x);
    std::printf("curl, process start included (median of %d): %.3f s\n", kRounds, b);
    std::printf("time ratio: %.2fx curl with the parse (curl does not parse); transfer alone %.2fx curl (target <= 1.0x)\n", a / b, x / b);

    if (!MeasureTls(BigMessage()))
        return 1;

    std::string out;
    int rc = mirla::test::RunProgram({"/proc/self/exe", "--memory-child", std::to_string(server.Port())}, &out);
    long before = 0, peak = 0;
    if (rc != 0 || std::sscanf(out.c_str(), "%ld %ld", &before, &peak) != 2) {
        std::fprintf(stderr, "memory child failed (%d)\n", rc);
        return 1;
    }
    double addedMb = double(peak - before) / 1024, sizeMb = double(kMessageSize) / (1024 * 1024);
    std::printf("peak memory of retrieve+parse: %.1f MB (process peak %.1f MB) = %.2fx message size (target <= 5x)\n",
                addedMb, double(peak) / 1024, addedMb / sizeMb);
    return 0;
}
