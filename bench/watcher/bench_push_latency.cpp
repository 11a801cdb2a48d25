// Delivery-to-window latency of an IMAP account with push: a message sent
// through the test SMTP server (OpenSMTPD when it can run here, else the
// aiosmtpd submission server; both deliver into Dovecot's maildirs) until
// the check cycle renders the new count on the window thread (a Qt event
// loop, as in the program), with the check timer never ticking: only the
// account's push watch can bring it. The SMTP send runs on a thread of its
// own, so the window thread only waits for the push. Median of 20.
// Target: <= 300 ms on loopback. Dovecot holds back every IDLE notice for
// 500 ms after the change (a constant of its mailbox watch, to batch
// changes), so the figures are split: the MTA's part up to the message
// file, Dovecot's up to its EXISTS, and the watch's from there; and a
// second run of 20 without the MTA (the file put into the maildir here).
#include "BenchSupport.h"
#include "TestAccounts.h"
#include "TestServers.h"
#include "config/Settings.h"
#include "config/StringLists.h"
#include "mail/OrnMsg.h"
#include "mail/OrnSMTP.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/CheckCycleHost.h"
#include "watcher/core/ImapWatch.h"
#include "watcher/core/MailSessions.h"
#include "watcher/core/WatcherState.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using mirla::bench::Median;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 20;
constexpr auto kGiveUp = std::chrono::seconds(20);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sends one short message to `to` through 127.0.0.1:port; the moment the
// server accepted it, or empty when it did not.
std::optional<Clock::time_point> Send(int port, const std::string& to, int round)
{
    TOrnSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = std::to_string(port);
    smtp.TimeOut = 10000;
    TOrnMsg msg;
    msg.From = "bench@mirla.test";
    msg.SendTo = to;
    msg.Subject = "push " + std::to_string(round);
    msg.Text = {"Round " + std::to_string(round) + "."};
    smtp.Connect();
    if (smtp.Failed || !smtp.Send(msg))
        return std::nullopt;
    const Clock::time_point accepted = Clock::now();
    smtp.Quit();
    return accepted;
}

// The window as the cycle draws it: when the counter last changed, and the
// new-mail notices.
class CounterHost : public NullCheckHost {
public:
    void Render(const DisplayState& d) override
    {
        if (d.Counter != counter) {
            counter = d.Counter;
            changedAt = Clock::now();
        }
    }
    void NotifyNewMail(const std::string&, const std::string&) override { ++notices; }
    std::string counter = "0";
    Clock::time_point changedAt;
    int notices = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    mirla::test::DovecotServer store(std::vector<mirla::test::MailUser>{{"bench", "bench-pw"}});
    std::unique_ptr<mirla::test::SmtpdServer> smtpd;
    std::unique_ptr<mirla::test::SubmissionServer> submission;
    int smtpPort = 0;
    std::string via;
    if (mirla::test::SmtpdServer::Unavailable().empty()) {
        smtpd = std::make_unique<mirla::test::SmtpdServer>(store);
        smtpPort = smtpd->Port();
        via = "OpenSMTPD";
    } else if (mirla::test::SubmissionServer::Unavailable().empty()) {
        submission = std::make_unique<mirla::test::SubmissionServer>(
            store, mirla::test::SubmissionServer::Mode::Plain, mirla::test::ServerCertificate{}, false);
        smtpPort = submission->Port();
        via = "aiosmtpd";
    } else {
        std::fprintf(stderr, "mirla-bench-push-latency: no SMTP server can run here\n");
        return 2;
    }

    auto account = mirla::test::LoopbackAccount("bench", "bench", "bench-pw", store.ImapPort());
    account->protocol = "imap";
    WatcherState state;
    Settings settings;
    settings.autocheck = true;
    settings.notify = true;
    SharedLists lists;
    lists.AccountList.Append("bench", std::move(account));
    QObject window;
    MailSessions mail([&window](std::function<void()> result) {
        QMetaObject::invokeMethod(&window, std::move(result), Qt::QueuedConnection);
    });
    // When the server told of the new message (on the watch's thread).
    std::atomic<Clock::rep> existsAt{0};
    mail.MakeImapClient = [&existsAt] {
        auto imap = std::make_shared<TOrnIMAP>();
        imap->OnReceiveTextFromSocket = [&existsAt](MailConnection&, const std::string& line) {
            if (line.find(" EXISTS") != std::string::npos)
                existsAt = Clock::now().time_since_epoch().count();
        };
        return imap;
    };
    CounterHost host;
    CheckCycle cycle(state, settings, lists.AccountList, mail, host);
    cycle.ConnectLine();
    auto runUntil = [](const std::function<bool()>& done) {
        const auto end = Clock::now() + kGiveUp;
        while (!done() && Clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        return done();
    };
    auto idling = [&] { return cycle.WatchOf(0) && cycle.WatchOf(0)->Idling(); };
    if (!runUntil(idling)) {
        std::fprintf(stderr, "mirla-bench-push-latency: the account's watch did not start idling\n%s\n",
                     store.Log().c_str());
        return 2;
    }

    std::vector<double> total, afterAccept, afterFile, afterExists;
    for (int round = 1; round <= kRounds; ++round) {
        const std::string before = host.counter;
        const std::size_t stored = store.Messages("bench").size();
        std::optional<Clock::time_point> accepted;
        std::atomic<bool> landed{false};
        Clock::time_point landedAt;
        const Clock::time_point t0 = Clock::now();
        std::thread sender([&] { accepted = Send(smtpPort, "bench@mirla.test", round); });
        // When the message file appeared, to tell the MTA's part from the
        // push's: looked for every millisecond, on a thread of its own.
        std::thread looker([&] {
            const auto end = Clock::now() + kGiveUp;
            while (Clock::now() < end && store.Messages("bench").size() <= stored)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            landedAt = Clock::now();
            landed = true;
        });
        const bool shown = runUntil([&] { return host.counter != before; });
        const Clock::time_point shownAt = host.changedAt;
        sender.join();
        looker.join();
        if (!shown || !accepted || host.counter != std::to_string(round)) {
            std::fprintf(stderr, "mirla-bench-push-latency: round %d: %s\n", round,
                         !accepted ? "the SMTP server refused the message" : "no new count shown");
            return 3;
        }
        total.push_back(Ms(shownAt - t0));
        afterAccept.push_back(Ms(shownAt - *accepted));
        afterFile.push_back(Ms(shownAt - landedAt));
        afterExists.push_back(Ms(shownAt - Clock::time_point(Clock::duration(existsAt.load()))));
    }
    // The same without the MTA: the message file put into the maildir as a
    // local delivery agent does (tmp/, then one rename into new/).
    std::vector<double> direct, directExists;
    for (int round = kRounds + 1; round <= 2 * kRounds; ++round) {
        const std::string before = host.counter;
        const Clock::time_point t0 = Clock::now();
        store.Deliver("bench", "Subject: push " + std::to_string(round) + "\r\n\r\nRound.\r\n");
        if (!runUntil([&] { return host.counter != before; })) {
            std::fprintf(stderr, "mirla-bench-push-latency: round %d: no new count shown\n", round);
            return 3;
        }
        direct.push_back(Ms(host.changedAt - t0));
        directExists.push_back(Ms(host.changedAt - Clock::time_point(Clock::duration(existsAt.load()))));
    }
    const double median = Median(total);
    std::printf("delivery-to-window latency over IMAP IDLE (Dovecot, SMTP through %s), median of %d:\n",
                via.c_str(), kRounds);
    std::printf("  SMTP send started -> count shown   %7.1f ms (target <= 300 ms)\n", median);
    std::printf("  SMTP accepted     -> count shown   %7.1f ms\n", Median(afterAccept));
    std::printf("  message file made -> count shown   %7.1f ms (Dovecot's IDLE notice and the watch)\n",
                Median(afterFile));
    std::printf("  server's EXISTS   -> count shown   %7.1f ms (the watch: DONE, UID SEARCH, to the window)\n",
                Median(afterExists));
    std::printf("  worst round                        %7.1f ms\n", *std::max_element(total.begin(), total.end()));
    std::printf("without the MTA (file renamed into new/ by the benchmark):\n");
    std::printf("  message file made -> count shown   %7.1f ms\n", Median(direct));
    std::printf("  server's EXISTS   -> count shown   %7.1f ms\n", Median(directExists));
    std::printf("new-mail notices                     %5d of %d\n", host.notices, 2 * kRounds);
    std::printf("command: build/bin/mirla-bench-push-latency\n");
    return median <= 300.0 ? 0 : 4;
}
