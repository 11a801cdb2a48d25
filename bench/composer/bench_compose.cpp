// The composer's send (fill the message from the form, connect, stream the
// 20 MB attachment as base64, quit) to a real OpenSMTPD over loopback,
// against `curl --upload-file` of the same raw message in the same run;
// medians of several rounds, and the peak memory of the composer's sends
// against the attachment's size. An argument sets the attachment's size in
// MB (20 by default; 100 shows memory staying flat for a larger file).
#include "BenchSupport.h"
#include "TestData.h"
#include "TestServers.h"
#include "config/TPOPAcc.h"
#include "mail/Base64Lines.h"
#include "composer/core/QoMailCore.h"
#include "watcher/core/WatcherSession.h"
#include "SessionSettings.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using mirla::test::DovecotServer;
using mirla::test::SmtpdServer;
using Clock = std::chrono::steady_clock;
using mirla::bench::Median;
using mirla::bench::ProcStatusKb;

namespace {

constexpr int kRounds = 7;

// The window, reduced to its text area.
class BenchWindow : public QoMailHost {
public:
    std::vector<std::string> body;
    int closes = 0;
    void Render(const QoMailForm&) override {}
    void AppendBody(const std::vector<std::string>& lines) override { body.insert(body.end(), lines.begin(), lines.end()); }
    std::vector<std::string> BodyLines() const override { return body; }
    void StartEditing() override {}
    void SetHeight(int) override {}
    void CloseWindow() override { ++closes; }
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The raw message exactly as the composer's last send wrote it.
void WriteRaw(const TOrnMsg& out, const std::string& path)
{
    std::ofstream file(path, std::ios::binary);
    std::size_t next = 0;
    for (std::size_t i = 0; i <= out.RawMail.size(); ++i) {
        for (; next < out.StreamedParts.size() && out.StreamedParts[next].BeforeLine == i; ++next) {
            TBase64LineReader reader(out.AttachedFiles[out.StreamedParts[next].Item]);
            std::string text;
            while (reader.AppendNext(text)) {
                file << text;
                text.clear();
            }
        }
        if (i < out.RawMail.size())
            file << out.RawMail[i] << "\r\n";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const unsigned megabytes = argc > 1 ? unsigned(std::max(1, std::atoi(argv[1]))) : 20;
    const std::size_t kAttachmentSize = std::size_t(megabytes) << 20;
    const std::string why = SmtpdServer::Unavailable();
    if (!why.empty()) {
        std::printf("mirla-bench-compose: skipped (%s)\n", why.c_str());
        return 0;
    }
    mirla::test::TempDir files;
    const std::string attachment = files.Path() + "/big.bin";
    {
        // Written in pieces, so the benchmark's own peak stays small.
        std::ofstream out(attachment, std::ios::binary);
        for (unsigned i = 0; i < megabytes; ++i)
            out << mirla::test::BinaryBytes(1u << 20, 3 + i);
    }
    DovecotServer store(std::vector<mirla::test::MailUser>{{"bench", "bench-pw"}});
    SmtpdServer smtpd(store);

    NullCheckHost host;
    mirla::test::TempDir config;
    WatcherSession session(config.Path(), host);
    auto account = std::make_unique<TPOPAcc>();
    account->acc_name = "bench";
    account->auth_addr = "ann@" + smtpd.Domain();
    account->auth_name = "Ann";
    session.Lists().AccountList.Append("bench", std::move(account));
    mirla::test::ChangeConfig(session, [&](Settings& cfg) {
        cfg.smtphost = "127.0.0.1";
        cfg.smtpport = smtpd.Port();
        cfg.timeout = 60000;
    });

    const long baseKb = ProcStatusKb("VmHWM:");
    std::vector<double> composer, curl;
    const std::string raw = files.Path() + "/raw.eml";
    for (int round = 0; round < kRounds; ++round) {
        BenchWindow window;
        QoMailCore core(session, ComposeMode::New(), window);
        core.FormShow();
        core.Form().MailTo = "bench@" + smtpd.Domain();
        core.Form().MailSubj = "bench";
        window.body = {"A large attachment."};
        core.AddAttachment(attachment);
        core.MailToChange();
        const auto t0 = Clock::now();
        core.BtSendClick();
        const auto t1 = Clock::now();
        if (window.closes != 1) {
            std::fprintf(stderr, "the composer's send failed: %s\n", smtpd.Log().c_str());
            return 1;
        }
        if (round == 0)
            WriteRaw(*core.LastSent(), raw);
        const auto t2 = Clock::now();
        const int rc = mirla::test::RunProgram({"curl", "-s", "--upload-file", raw, "--mail-from",
                                                "ann@" + smtpd.Domain(), "--mail-rcpt", "bench@" + smtpd.Domain(),
                                                "--url", "smtp://127.0.0.1:" + std::to_string(smtpd.Port())});
        const auto t3 = Clock::now();
        if (rc != 0) {
            std::fprintf(stderr, "curl failed (%d)\n", rc);
            return 1;
        }
        composer.push_back(Seconds(t0, t1));
        curl.push_back(Seconds(t2, t3));
        mirla::test::WaitForMaildir(store, "bench", 2, 60000);
        store.Clear("bench");
    }
    const long peakKb = ProcStatusKb("VmHWM:");
    const double a = Median(composer), c = Median(curl);
    const double mb = double(kAttachmentSize) / (1 << 20);
    std::printf("attachment: %.1f MB, raw message %.1f MB\n", mb,
                double(std::ifstream(raw, std::ios::binary | std::ios::ate).tellg()) / (1 << 20));
    std::printf("composer fill + connect + send + quit (median of %d): %.3f s\n", kRounds, a);
    std::printf("curl --upload-file, process start included:         %.3f s\n", c);
    std::printf("time ratio: %.2fx curl (target <= 1.1x)\n", a / c);
    std::printf("peak memory (VmHWM): %.1f MB, %.1f MB above the start; %.2fx the attachment (target <= 3x)\n",
                peakKb / 1024.0, (peakKb - baseKb) / 1024.0, peakKb / 1024.0 / mb);
    return 0;
}
