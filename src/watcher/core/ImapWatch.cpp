#include "watcher/core/ImapWatch.h"

#include "mail/CancelToken.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/ImapCheck.h"
#include "watcher/core/MailSessions.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

// What the window thread and the job share: the token that ends the job's
// socket waits, and the flag that ends its pauses between reconnects.
struct ImapWatch::Run {
    std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;

    void Stop()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        token->Cancel();
    }
    bool Stopped()
    {
        std::lock_guard lock(mutex);
        return stop;
    }
    // False when the watch was called off during the pause.
    bool Pause(std::chrono::milliseconds pause)
    {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, pause, [this] { return stop; });
    }
};

namespace {
using Clock = std::chrono::steady_clock;
} // namespace

// One watch's work, on its queue's thread: connections one after another
// until the watch is called off or has no more to do.
class ImapWatch::Job {
public:
    enum class Ended { Dropped, Done };

    TPOPAcc account;
    int waitMs = 0;
    std::chrono::milliseconds renew{};
    std::function<std::shared_ptr<TOrnIMAP>()> makeClient;
    std::function<void(CheckOutcome, bool idling, bool noIdle)> show;
    std::shared_ptr<Run> run;

    // One connection's life; `good`: it got as far as a snapshot.
    Ended Connection(bool& good);

private:
    // Bounded as one check is, so a server that answers every step just in
    // time cannot hold the watch for minutes.
    std::optional<ImapSnapshot> Open(TOrnIMAP& imap);
    std::optional<ImapSnapshot> Snapshot(TOrnIMAP& imap);
    // The outcome with the client's error events since the last one shown.
    CheckOutcome Outcome(const TOrnIMAP& imap, const std::optional<ImapSnapshot>& snap);
    Ended Drop(const TOrnIMAP& imap);

    std::vector<CheckOutcome::Error> errors_;
    std::optional<ImapSnapshot> shown_;
};

ImapWatch::Job::Ended ImapWatch::Job::Connection(bool& good)
{
    std::shared_ptr<TOrnIMAP> imap = makeClient ? makeClient() : std::make_shared<TOrnIMAP>();
    imap->SocketRef().cancel = run->token;
    imap->OnError = [this](MailConnection& c, int, const std::string& msg) {
        errors_.push_back({static_cast<TOrnIMAP&>(c).LastReplyStatus, msg});
    };
    // A security value that is none of the known ones would send the
    // password in clear if guessed; retrying cannot mend it.
    if (!MailSessions::UseAccount(*imap, account)) {
        CheckOutcome out;
        const std::string why = "security = " + account.security + " is not tls, starttls or none; not checked.";
        out.errors.push_back({{}, why});
        out.counted = {std::nullopt, {FailureKind::BadSecurity, why}};
        show(std::move(out), false, false);
        return Ended::Done;
    }
    imap->TimeOut = std::uint32_t(waitMs);
    std::optional<ImapSnapshot> snap = Open(*imap);
    if (run->Stopped())
        return Ended::Done;
    if (!snap)
        return Drop(*imap);
    good = true;
    if (!imap->Has("IDLE")) {
        show(Outcome(*imap, snap), false, true);
        try {
            imap->Logout();
        } catch (...) {
        }
        return Ended::Done;
    }
    show(Outcome(*imap, snap), true, false);
    shown_ = snap;

    for (;;) {
        bool idle = false;
        try {
            idle = imap->Idle();
        } catch (...) {
        }
        if (run->Stopped())
            return Ended::Done;
        if (!idle) {
            if (imap->Failed || !imap->Connected)
                return Drop(*imap);
            // IDLE listed but refused: the timer serves the account.
            show(Outcome(*imap, shown_), false, true);
            return Ended::Done;
        }
        // One wait on the socket until something comes or renewal is due;
        // a wait that ends early for data that changes nothing waits on.
        const Clock::time_point renewAt = Clock::now() + renew;
        TOrnIMAP::TIdleEvent event = TOrnIMAP::TIdleEvent::TimedOut;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(renewAt - Clock::now());
            if (left <= std::chrono::milliseconds(0))
                break;
            try {
                event = imap->WaitIdle(left);
            } catch (...) {
                event = TOrnIMAP::TIdleEvent::Lost;
            }
            if (event != TOrnIMAP::TIdleEvent::TimedOut || run->Stopped())
                break;
        }
        if (run->Stopped())
            return Ended::Done;
        if (event == TOrnIMAP::TIdleEvent::Lost)
            return Drop(*imap);
        // A server that never answers DONE is a lost connection: Done is
        // bounded as every operation is.
        bool done = false;
        try {
            done = imap->Done();
        } catch (...) {
        }
        if (run->Stopped())
            return Ended::Done;
        if (!done)
            return Drop(*imap);
        if (event != TOrnIMAP::TIdleEvent::Changed)
            continue;
        snap = Snapshot(*imap);
        if (run->Stopped())
            return Ended::Done;
        if (!snap)
            return Drop(*imap);
        // Flags the count does not follow (\Flagged, \Answered) change
        // nothing shown.
        if (snap != shown_) {
            show(Outcome(*imap, snap), true, false);
            shown_ = snap;
        }
    }
}

std::optional<ImapSnapshot> ImapWatch::Job::Open(TOrnIMAP& imap)
{
    imap.SetDeadline(imap.Now() + std::chrono::milliseconds(waitMs) * CheckCycle::kCheckWaits);
    std::optional<ImapSnapshot> snap;
    try {
        imap.Connect();
        if (imap.Connected && !imap.Failed && imap.Login() && imap.Select(account.ImapFolder(), true))
            snap = TakeSnapshot(imap);
    } catch (...) {
        snap.reset();
    }
    imap.ClearDeadline();
    return snap;
}

std::optional<ImapSnapshot> ImapWatch::Job::Snapshot(TOrnIMAP& imap)
{
    imap.SetDeadline(imap.Now() + std::chrono::milliseconds(waitMs) * CheckCycle::kCheckWaits);
    std::optional<ImapSnapshot> snap;
    try {
        snap = TakeSnapshot(imap);
    } catch (...) {
        snap.reset();
    }
    imap.ClearDeadline();
    return snap;
}

CheckOutcome ImapWatch::Job::Outcome(const TOrnIMAP& imap, const std::optional<ImapSnapshot>& snap)
{
    CheckOutcome out = ImapOutcome(imap, snap);
    out.errors.insert(out.errors.begin(), errors_.begin(), errors_.end());
    errors_.clear();
    return out;
}

ImapWatch::Job::Ended ImapWatch::Job::Drop(const TOrnIMAP& imap)
{
    show(Outcome(imap, std::nullopt), false, false);
    return Ended::Dropped;
}

ImapWatch::ImapWatch(const TPOPAcc& account, int waitMs, PostBack post,
                     std::function<std::shared_ptr<TOrnIMAP>()> makeClient, std::function<void(CheckOutcome)> shown)
    : account_(account),
      waitMs_(waitMs),
      makeClient_(std::move(makeClient)),
      shown_(std::move(shown)),
      run_(std::make_shared<Run>()),
      gate_(std::move(post))
{
}

ImapWatch::~ImapWatch() { Stop(); }

std::chrono::milliseconds ImapWatch::RetryPause(int failures, std::chrono::milliseconds first,
                                               std::chrono::milliseconds last)
{
    std::chrono::milliseconds pause = first;
    for (int i = 1; i < failures && pause < last; ++i)
        pause *= 2;
    return std::min(pause, last);
}

void ImapWatch::Start()
{
    if (run_->Stopped() || !queue_.Idle())
        return;
    auto work = std::make_shared<Job>();
    work->account = account_;
    work->waitMs = waitMs_;
    work->renew = IdleRenew;
    work->makeClient = makeClient_;
    work->run = run_;
    // The job may outlive the watch by a moment (a name lookup no token
    // ends); it reaches the watch only through the gate.
    PostBack back = gate_.Poster();
    work->show = [back, self = this](CheckOutcome out, bool idling, bool noIdle) {
        back([self, out = std::move(out), idling, noIdle]() mutable { self->Show(std::move(out), idling, noIdle); });
    };
    const std::chrono::milliseconds first = FirstRetry, last = LastRetry;
    queue_.Post(
        [work, first, last](const std::shared_ptr<const CancelToken>&) {
            int failures = 0;
            for (;;) {
                bool good = false;
                if (work->Connection(good) == ImapWatch::Job::Ended::Done)
                    return;
                failures = good ? 1 : failures + 1;
                if (!work->run->Pause(RetryPause(failures, first, last)))
                    return;
            }
        },
        run_->token);
}

void ImapWatch::Stop()
{
    run_->Stop();
    idling_ = false;
}

void ImapWatch::Show(CheckOutcome outcome, bool idling, bool noIdle)
{
    // Posted before Stop, arriving after it: the watch has ended.
    if (run_->Stopped())
        return;
    idling_ = idling;
    noIdle_ = noIdle;
    last_ = outcome;
    if (shown_)
        shown_(std::move(outcome));
}
