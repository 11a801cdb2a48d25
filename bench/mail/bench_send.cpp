// Sending a message with a 20 MB attachment over loopback, timed against
// curl uploading the same raw message in the same run: in plain text to a
// real OpenSMTPD (it needs root; without it that part is skipped), and
// over SMTPS and STARTTLS with AUTH to the aiosmtpd submission server.
#include "BenchSupport.h"
#include "mail/OrnMsg.h"
#include "mail/OrnSMTP.h"
#include "TestData.h"
#include "TestPki.h"
#include "TestServers.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

using mirla::test::DovecotServer;
using mirla::test::SmtpdServer;
using mirla::test::SubmissionServer;
using Clock = std::chrono::steady_clock;

using mirla::bench::Median;

namespace {

constexpr std::size_t kAttachmentSize = 20u * 1024 * 1024;
constexpr int kRounds = 5;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}


// One message: a short text and the attachment.
void MakeMessage(TOrnMsg& msg, const std::string& domain, const std::string& attachment)
{
    // Both the raw file for curl and each timed round build their message through this function,
    // so the two senders carry the same fields and the same attachment.
    msg.From = "ann@" + domain;
    msg.UserName = "Ann";
    msg.SendTo = "bench@" + domain;
    msg.Subject = "bench";
    msg.Text = {"A large attachment."};
    msg.TextEncoding = teBase64;
    msg.AttachedFiles.Add(attachment);
    msg.Date = "Sat, 12 Dec 2026 10:00:00 GMT";
}

// The raw message curl uploads: what the writer produces for the same
// message, with CR LF line ends.
std::string WriteRawMessage(const std::string& domain, const std::string& attachment, const std::string& path)
{
    TOrnMsg msg;
    MakeMessage(msg, domain, attachment);
    msg.FillRawMail();
    std::string raw;
    // Every line, including the last, gets a CR LF, so the uploaded file ends with a line break.
    for (const std::string& line : msg.RawMail)
        raw += line + "\r\n";
    mirla::test::WriteFile(path, raw);
    return path;
}

// Each completed round adds one entry to all three vectors, so they stay the same length; cipher
// is overwritten each round, so the last round's value is reported.
struct Timing {
    std::vector<double> withWriter, sendOnly, curls;
    std::string cipher;
};

// Rounds of TOrnSMTP (set up by `prepare`) against curl with `curlArgs`,
// both delivering to bench@domain of the store.
bool Race(DovecotServer& store, const std::string& domain, const std::string& attachment,
          const std::string& rawPath, const std::function<void(TOrnSMTP&)>& prepare,
          const std::vector<std::string>& curlArgs, Timing& t)
{
    // A fresh message and a fresh TOrnSMTP each round, so no connection or filled message carries
    // over from the round before.
    for (int round = 0; round < kRounds; ++round) {
        TOrnMsg msg;
        MakeMessage(msg, domain, attachment);
        TOrnSMTP smtp;
        prepare(smtp);
        bool failed = false;
        // Errors are only logged and flagged here; the flag is checked after Quit, together with
        // smtp.Failed.
        smtp.OnError = [&](MailConnection&, int code, const std::string& text) {
            std::fprintf(stderr, "SMTP error %d: %s\n", code, text.c_str());
            failed = true;
        };
        // t0 to t1 spans FillRawMail alone, and t1 to t2 spans connect, send and quit; withWriter
        // is t0 to t2, sendOnly is t1 to t2.
        auto t0 = Clock::now();
        msg.FillRawMail();
        auto t1 = Clock::now();
        smtp.Connect();
        t.cipher = smtp.SocketRef().TlsDescription();
        // Send is skipped after a failed Connect, but Quit still runs.
        if (!smtp.Failed)
            smtp.Send(msg);
        smtp.Quit();
        auto t2 = Clock::now();
        // A failure ends the whole race before curl runs, so a failed round adds no timings.
        if (failed || smtp.Failed)
            return false;
        std::vector<std::string> curl = {"curl", "-s", "--upload-file", rawPath, "--mail-from", "ann@" + domain,
                                         "--mail-rcpt", "bench@" + domain};
        // The caller's arguments come after the common ones: the URL, plus for the TLS runs the CA
        // file, --ssl-reqd and the login.
        curl.insert(curl.end(), curlArgs.begin(), curlArgs.end());
        int rc = mirla::test::RunProgram(curl);
        auto t3 = Clock::now();
        if (rc != 0) {
            std::fprintf(stderr, "curl failed (%d)\n", rc);
            return false;
        }
        // Timings are stored only after both senders succeeded in this round.
        t.withWriter.push_back(Seconds(t0, t2));
        t.sendOnly.push_back(Seconds(t1, t2));
        t.curls.push_back(Seconds(t2, t3));
        // Both deliveries, TOrnSMTP's and curl's, must reach the maildir before it is cleared, so
        // the next round starts from an empty folder.
        mirla::test::WaitForMaildir(store, "bench", 2, 30000);
        store.Clear("bench");
    }
    return true;
}

void Report(const char* what, const Timing& t, const char* target, const std::string& curlCipher = {})
{
    // The ratio divides medians, so with a = 0.600 s and c = 0.400 s it prints 1.50x.
    double a = Median(t.sendOnly), w = Median(t.withWriter), c = Median(t.curls);
    std::printf("%s: TOrnSMTP connect+send+quit (median of %d): %.3f s%s%s%s\n", what, kRounds, a,
                t.cipher.empty() ? "" : "  [", t.cipher.c_str(), t.cipher.empty() ? "" : "]");
    std::printf("  with FillRawMail before it:             %.3f s\n", w);
    std::printf("  curl upload, process start included:    %.3f s%s%s%s\n", c, curlCipher.empty() ? "" : "  [",
                curlCipher.c_str(), curlCipher.empty() ? "" : "]");
    // The target is printed for reading only; nothing here compares the ratio with it or changes
    // the exit code.
    std::printf("  time ratio: %.2fx curl (target <= %s); with the writer %.2fx\n", a / c, target, w / c);
}

int PlainRun(const std::string& attachment, const mirla::test::TempDir& files)
{
    // An empty reason means the server can run; otherwise this part is skipped with exit status 0,
    // so main still goes on to the TLS runs.
    std::string why = SmtpdServer::Unavailable();
    if (!why.empty()) {
        std::printf("plain SMTP to OpenSMTPD: skipped (%s)\n", why.c_str());
        return 0;
    }
    DovecotServer store(std::vector<mirla::test::MailUser>{{"bench", "bench-pw"}});
    SmtpdServer smtpd(store);
    const std::string raw = WriteRawMessage(smtpd.Domain(), attachment, files.Path() + "/raw-plain.eml");
    Timing t;
    bool ok = Race(
        store, smtpd.Domain(), attachment, raw,
        [&](TOrnSMTP& smtp) {
            smtp.Host = "127.0.0.1";
            smtp.Port = std::to_string(smtpd.Port());
        },
        {"--url", "smtp://127.0.0.1:" + std::to_string(smtpd.Port())}, t);
    if (!ok)
        return 1;
    Report("plain SMTP to OpenSMTPD", t, "1.5x");
    return 0;
}

int TlsRuns(const std::string& attachment, const mirla::test::TempDir& files)
{
    std::string why = SubmissionServer::Unavailable();
    if (!why.empty()) {
        std::fprintf(stderr, "mirla-bench-send: %s\n", why.c_str());
        // Unlike the plain run, a missing submission server is an error, with exit status 2.
        return 2;
    }
    mirla::test::TestPki pki;
    pki.TrustCa(true);
    const mirla::test::ServerCertificate cert{pki.LocalFile(), pki.KeyFile()};
    DovecotServer store(std::vector<mirla::test::MailUser>{{"bench", "bench-pw"}});
    const std::string domain = "mirla.test";
    const std::string raw = WriteRawMessage(domain, attachment, files.Path() + "/raw-tls.eml");
    // Both modes share one store and one raw file, but each gets its own server and therefore its
    // own port.
    for (auto mode : {SubmissionServer::Mode::Tls, SubmissionServer::Mode::StartTls}) {
        const bool implicit = mode == SubmissionServer::Mode::Tls;
        SubmissionServer server(store, mode, cert);
        const std::string url =
            std::string(implicit ? "smtps://" : "smtp://") + "127.0.0.1:" + std::to_string(server.Port());
        // --ssl-reqd makes curl fail rather than go on without TLS, so for STARTTLS it must
        // upgrade the connection as TOrnSMTP does.
        std::vector<std::string> curlArgs = {"--url", url, "--cacert", pki.CaFile(), "--ssl-reqd", "--user",
                                             "bench:bench-pw"};
        Timing t;
        bool ok = Race(
            store, domain, attachment, raw,
            [&](TOrnSMTP& smtp) {
                smtp.Host = "127.0.0.1";
                smtp.Port = std::to_string(server.Port());
                smtp.Security = implicit ? TOrnSMTP::TSecurity::Tls : TOrnSMTP::TSecurity::StartTls;
                smtp.UseAuth = true;
                smtp.AuthUser = "bench";
                smtp.AuthPassword = "bench-pw";
            },
            curlArgs, t);
        if (!ok) {
            // On failure the server's log goes to stderr to show what the server saw.
            std::fprintf(stderr, "%s", server.Log().c_str());
            return 1;
        }
        std::string verbose;
        // One extra, untimed upload with -v, only to read which TLS connection curl negotiated; it
        // also delivers a message.
        std::vector<std::string> probe = {"curl", "-sv", "--upload-file", raw, "--mail-from", "ann@" + domain,
                                          "--mail-rcpt", "bench@" + domain};
        probe.insert(probe.end(), curlArgs.begin(), curlArgs.end());
        mirla::test::RunProgram(probe, nullptr, &verbose);
        const std::size_t at = verbose.find("SSL connection using ");
        const std::string curlCipher =
            at == std::string::npos ? "?" : verbose.substr(at + 21, verbose.find('\n', at) - at - 21);
        Report(implicit ? "SMTPS + AUTH to aiosmtpd" : "STARTTLS + AUTH to aiosmtpd", t, "1.1x", curlCipher);
        // Only the probe's one message is awaited here; the race cleared the folder after its last
        // round.
        mirla::test::WaitForMaildir(store, "bench", 1, 30000);
        store.Clear("bench");
    }
    return 0;
}

}  // namespace

int main()
{
    mirla::test::TempDir files;
    std::string blob = mirla::test::BinaryBytes(kAttachmentSize, 3);
    std::string attachment = files.Path() + "/big.bin";
    mirla::test::WriteFile(attachment, blob);
    // The attachment now lives on disk, so the 20 MB string is released before the runs.
    blob.clear();
    blob.shrink_to_fit();
    std::printf("attachment: %.1f MB\n", double(kAttachmentSize) / (1 << 20));
    // A nonzero status from the plain run stops main before the TLS runs; a skipped plain run
    // returns 0.
    if (int rc = PlainRun(attachment, files))
        return rc;
    return TlsRuns(attachment, files);
}
