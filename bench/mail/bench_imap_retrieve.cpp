// Retrieval of a 20 MB message over IMAP from a real Dovecot on loopback,
// parsed as the viewer parses it, timed against curl fetching the same
// message by UID in the same run: in plain text (imap://) and over implicit
// TLS (imaps://, same server, certificate and trust).
#include "BenchSupport.h"
#include "mail/OrnIMAP.h"
#include "mail/OrnMsg.h"
#include "TestPki.h"
#include "TestServers.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using mirla::bench::Median;
using mirla::test::DovecotServer;

namespace {

constexpr std::size_t kMessageSize = 20u * 1024 * 1024;
constexpr int kRounds = 9;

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

// One session as the viewer's: log in, SELECT, the whole message by UID into
// a parsed message, LOGOUT.
bool Fetch(int port, bool tls, std::uint32_t uid, Clock::time_point& lastChunk, std::string* cipher)
{
    TOrnIMAP imap;
    imap.Security = tls ? TOrnIMAP::TSecurity::Tls : TOrnIMAP::TSecurity::None;
    imap.OnReceiveTextFromSocket = [&](MailConnection&, const std::string&) { lastChunk = Clock::now(); };
    imap.Host = "127.0.0.1";
    imap.Port = std::to_string(port);
    imap.UserId = "bench";
    imap.UserPasswd = "bench-pw";
    imap.Connect();
    if (imap.Failed || !imap.Connected || !imap.Login() || !imap.Select("INBOX", false))
        return false;
    if (cipher)
        *cipher = imap.SocketRef().TlsDescription();
    TOrnMsg msg;
    const bool ok = imap.Fetch(uid, TOrnIMAP::TPart::Whole, 0, msg) && msg.AttachedFiles.Count() == 1;
    imap.Logout();
    return ok;
}

struct Figures {
    double ours = 0, transfer = 0, curl = 0;
};

// kRounds of our session and curl's, one after the other; false when either
// failed.
bool Measure(const DovecotServer& server, int port, bool tls, const std::vector<std::string>& curl, Figures& out,
             std::string& cipher)
{
    std::vector<double> ours, transfers, curls;
    for (int round = 0; round < kRounds; ++round) {
        // Each goes first in every other round, so that what the server
        // still does after one session (and a busy machine) weighs on both.
        for (int turn = 0; turn < 2; ++turn) {
            const auto t0 = Clock::now();
            if ((turn == 0) == (round % 2 == 0)) {
                Clock::time_point lastChunk = t0;
                if (!Fetch(port, tls, 1, lastChunk, &cipher)) {
                    std::fprintf(stderr, "IMAP retrieve failed\n%s", server.Log().c_str());
                    return false;
                }
                ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
                transfers.push_back(std::chrono::duration<double>(lastChunk - t0).count());
            } else {
                if (mirla::test::RunProgram(curl) != 0) {
                    std::fprintf(stderr, "%s failed\n", curl.back().c_str());
                    return false;
                }
                curls.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            }
        }
    }
    out = {Median(ours), Median(transfers), Median(curls)};
    return true;
}

void Print(const char* what, const Figures& f, const std::string& cipher)
{
    std::printf("%s session with fetch+parse (median of %d): %.3f s%s%s%s\n", what, kRounds, f.ours,
                cipher.empty() ? "" : "  [", cipher.c_str(), cipher.empty() ? "" : "]");
    std::printf("  of which up to the last chunk:                 %.3f s\n", f.transfer);
    std::printf("curl, process start included:                   %.3f s\n", f.curl);
    std::printf("%s ratio: %.2fx curl with the parse (target <= 1.0x; curl does not parse), transfer alone %.2fx\n",
                what, f.ours / f.curl, f.transfer / f.curl);
}

}  // namespace

int main()
{
    const std::string message = BigMessage();
    std::printf("message: %.1f MB\n", double(message.size()) / (1024 * 1024));
    std::string cipher;
    Figures plain, tls;
    {
        DovecotServer server({{"bench", "bench-pw"}});
        server.Deliver("bench", message);
        // curl's URL names the message by UID, as our session does.
        const std::string url = "imap://bench:bench-pw@127.0.0.1:" + std::to_string(server.ImapPort()) + "/INBOX;UID=1";
        if (!Measure(server, server.ImapPort(), false, {"curl", "-s", url, "-o", "/dev/null"}, plain, cipher))
            return 1;
    }
    Print("IMAP", plain, {});
    {
        mirla::test::TestPki pki;
        pki.TrustCa(true);
        DovecotServer server({{"bench", "bench-pw"}}, {pki.LocalFile(), pki.KeyFile()});
        server.Deliver("bench", message);
        const std::string url =
            "imaps://bench:bench-pw@127.0.0.1:" + std::to_string(server.ImapTlsPort()) + "/INBOX;UID=1";
        if (!Measure(server, server.ImapTlsPort(), true, {"curl", "-s", "--cacert", pki.CaFile(), url, "-o", "/dev/null"},
                     tls, cipher))
            return 1;
    }
    Print("IMAPS", tls, cipher);
    return 0;
}
