// Sending a message with a 20 MB attachment to a real OpenSMTPD over
// loopback, timed against curl uploading the same raw message in the same
// run. OpenSMTPD needs root; without it the benchmark says so and stops.
#include "mail/OrnMsg.h"
#include "mail/OrnSMTP.h"
#include "TestData.h"
#include "TestServers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using mirla::test::DovecotServer;
using mirla::test::SmtpdServer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kAttachmentSize = 20u * 1024 * 1024;
constexpr int kRounds = 5;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main()
{
    std::string why = SmtpdServer::Unavailable();
    if (!why.empty()) {
        std::fprintf(stderr, "mirla-bench-send: %s\n", why.c_str());
        return 2;
    }
    DovecotServer store(std::vector<mirla::test::MailUser>{{"bench", "bench-pw"}});
    SmtpdServer smtpd(store);
    mirla::test::TempDir files;
    std::string blob = mirla::test::BinaryBytes(kAttachmentSize, 3);
    std::string attachment = files.Path() + "/big.bin";
    mirla::test::WriteFile(attachment, blob);
    blob.clear();
    blob.shrink_to_fit();

    auto makeMessage = [&](TOrnMsg& msg) {
        msg.From = "ann@" + smtpd.Domain();
        msg.UserName = "Ann";
        msg.SendTo = smtpd.Address("bench");
        msg.Subject = "bench";
        msg.Text = {"A large attachment."};
        msg.TextEncoding = teBase64;
        msg.AttachedFiles.Add(attachment);
    };

    // The raw message curl uploads: what the writer produces for the same
    // message, with CR LF line ends.
    std::string raw;
    {
        TOrnMsg msg;
        makeMessage(msg);
        msg.Date = "Sat, 12 Dec 2026 10:00:00 GMT";
        msg.FillRawMail();
        for (const std::string& line : msg.RawMail)
            raw += line + "\r\n";
    }
    std::string rawPath = files.Path() + "/raw.eml";
    mirla::test::WriteFile(rawPath, raw);
    std::printf("raw message: %.1f MB (attachment %.1f MB)\n", double(raw.size()) / (1 << 20),
                double(kAttachmentSize) / (1 << 20));
    raw.clear();
    raw.shrink_to_fit();

    std::vector<double> withWriter, sendOnly, curls;
    std::string url = "smtp://127.0.0.1:" + std::to_string(smtpd.Port());
    for (int round = 0; round < kRounds; ++round) {
        TOrnMsg msg;
        makeMessage(msg);
        TOrnSMTP smtp;
        smtp.Host = "127.0.0.1";
        smtp.Port = std::to_string(smtpd.Port());
        bool failed = false;
        smtp.OnError = [&](MailConnection&, int code, const std::string& text) {
            std::fprintf(stderr, "SMTP error %d: %s\n", code, text.c_str());
            failed = true;
        };
        auto t0 = Clock::now();
        msg.Date = "Sat, 12 Dec 2026 10:00:00 GMT";
        msg.FillRawMail();
        auto t1 = Clock::now();
        smtp.Connect();
        smtp.Send(msg);
        smtp.Quit();
        auto t2 = Clock::now();
        if (failed || smtp.Failed)
            return 1;
        int rc = mirla::test::RunProgram({"curl", "-s", "--upload-file", rawPath, url, "--mail-from",
                                          "ann@" + smtpd.Domain(), "--mail-rcpt", smtpd.Address("bench")});
        auto t3 = Clock::now();
        if (rc != 0) {
            std::fprintf(stderr, "curl failed (%d)\n", rc);
            return 1;
        }
        withWriter.push_back(Seconds(t0, t2));
        sendOnly.push_back(Seconds(t1, t2));
        curls.push_back(Seconds(t2, t3));
        smtpd.WaitForMessages("bench", 2, 30000);
        store.Clear("bench");
    }
    double a = Median(sendOnly), w = Median(withWriter), c = Median(curls);
    std::printf("TOrnSMTP connect+send+quit (median of %d): %.3f s\n", kRounds, a);
    std::printf("  with FillRawMail before it:             %.3f s\n", w);
    std::printf("curl upload, process start included:      %.3f s\n", c);
    std::printf("time ratio: %.2fx curl (target <= 1.5x); with the writer %.2fx\n", a / c, w / c);
    return 0;
}
