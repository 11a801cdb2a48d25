#pragma once

#include "config/TPOPAcc.h"
#include "mail/OrnIMAP.h"
#include "mail/WorkQueue.h"
#include "watcher/core/MailboxCheck.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CancelToken;

// The idle connection of one IMAP account: new mail shows the moment the
// server tells of it, not at the next tick of the check timer.
//
// One long job on a queue of its own (never the account's MailSessions
// line, which it would hold for good): connect, log in, EXAMINE the folder,
// take a snapshot and show it; then IDLE, and wait on the socket until the
// server tells of a change, IDLE is due for renewal or the watch is called
// off. Nothing wakes the thread in between. A change ends IDLE with DONE,
// a new snapshot is shown when it differs from the last, and IDLE starts
// again.
//
// A dropped connection (a lost socket, BYE, a DONE never answered) is
// shown as a failed check would be, then the watch reconnects after a
// pause that doubles from FirstRetry up to LastRetry and starts over after
// a good connection; each failed attempt is shown too. A server without
// IDLE gets one snapshot and the watch ends: the check timer serves that
// account (NoIdle).
//
// Built, started and read on the window thread; the outcomes are shown
// there through `post`, and never after the watch is gone.
class ImapWatch {
public:
    // `post`: the window thread's poster; `shown`: runs there with each
    // outcome (a change seen while idle, or the failure of a drop, then of
    // each reconnect). `makeClient` makes a TOrnIMAP set up as the
    // program's.
    ImapWatch(const TPOPAcc& account, int waitMs, PostBack post,
              std::function<std::shared_ptr<TOrnIMAP>()> makeClient, std::function<void(CheckOutcome)> shown);
    // Calls it off at once and waits at most WorkQueue::kStopWait.
    ~ImapWatch();
    ImapWatch(const ImapWatch&) = delete;
    ImapWatch& operator=(const ImapWatch&) = delete;

    // Set before Start. IDLE is left and entered again this often, within
    // the 29 minutes after which a server may drop an idle client.
    std::chrono::milliseconds IdleRenew = TOrnIMAP::kIdleRenew;
    // The pauses before reconnecting: the first, doubled up to the last.
    std::chrono::milliseconds FirstRetry = std::chrono::seconds(2);
    std::chrono::milliseconds LastRetry = std::chrono::minutes(5);

    // Connect, log in, EXAMINE, snapshot (shown), then IDLE until stopped.
    void Start();
    // Calls the watch off: its waits end at once, nothing more is shown.
    void Stop();
    // The server has IDLE and the connection is up.
    bool Idling() const { return idling_; }
    // The server listed no IDLE: the check timer serves the account.
    bool NoIdle() const { return noIdle_; }
    // The last outcome shown, for the timer's confirming tick.
    const std::optional<CheckOutcome>& Last() const { return last_; }

    // The pause before reconnect attempt `failures` (1 after the first
    // failure): first, doubled each time, never above last.
    static std::chrono::milliseconds RetryPause(int failures, std::chrono::milliseconds first,
                                                std::chrono::milliseconds last);

private:
    struct Run;
    class Job;
    // Runs on the window thread with what the job found.
    void Show(CheckOutcome outcome, bool idling, bool noIdle);

    TPOPAcc account_;
    int waitMs_;
    std::function<std::shared_ptr<TOrnIMAP>()> makeClient_;
    std::function<void(CheckOutcome)> shown_;
    bool idling_ = false;
    bool noIdle_ = false;
    std::optional<CheckOutcome> last_;
    std::shared_ptr<Run> run_;
    WorkQueue queue_;
    // Outcomes arrive only while the watch lives.
    ResultGate gate_;
};
