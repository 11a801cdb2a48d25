#pragma once

#include "mail/CancelToken.h"

#include <chrono>
#include <functional>
#include <memory>

// Hands a result to the thread that owns what it changes (the window
// thread), as a queued event. Empty: the result runs where it is handed
// over (commands without a window, the rules' tests).
using PostBack = std::function<void(std::function<void()>)>;

// Jobs that run one after another, in the order posted, on a thread of the
// queue's own, so the thread that posts them never waits for the network.
// One queue per account is what makes one owner per connection: whatever
// the queue's jobs leave open (the viewer's session) only the next job of
// the same queue touches.
//
// Each job gets a cancel token for its sockets: its owner's, when the owner
// posted it with one (a window calls off its own work, and only that: the
// jobs stay queued and end at once, reporting as they do), else the queue's.
// Cancel() is the end of the run: it calls off the running job (its waits
// end at once), calls off and drops the waiting ones; the queue then takes
// new jobs under a fresh token. The thread ends when the queue runs dry and
// a new one starts with the next job, so idle accounts hold no thread.
//
// `inline`: jobs run inside Post, on the caller's thread: for commands
// that have nothing else to do meanwhile (mirla-cli) and for rules tested
// step by step.
class WorkQueue {
public:
    using Job = std::function<void(const std::shared_ptr<const CancelToken>& cancel)>;

    explicit WorkQueue(bool runInline = false);
    // Cancels, then waits at most `kStopWait` for the running job; one still
    // running after that (a name lookup, which no token ends) is left to end
    // on its own and touches nothing of the queue's owner.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    static constexpr std::chrono::milliseconds kStopWait{150};

    void Post(Job job, std::shared_ptr<CancelToken> own = nullptr);
    void Cancel();
    // No job runs or waits.
    bool Idle() const;
    // Waits until no job runs or waits, at most `limit`; false on time-out.
    bool WaitIdle(std::chrono::milliseconds limit) const;
    bool Inline() const { return runInline_; }

private:
    struct State;
    static void Run(const std::shared_ptr<State>& state);

    bool runInline_;
    std::shared_ptr<State> state_;
};

// Results for an owner that may be gone when they arrive: each is posted
// through `post` only while this gate lives (so `post` may name the owner's
// window), and runs only if the gate still lives when it arrives. Destroyed
// on the owner's thread, where the results run, so no result can start
// after it.
class ResultGate {
public:
    explicit ResultGate(PostBack post);
    ~ResultGate();
    ResultGate(const ResultGate&) = delete;
    ResultGate& operator=(const ResultGate&) = delete;

    // Safe to call from any thread while the gate lives, and to copy into
    // jobs that outlive it: the results then simply never run.
    PostBack Poster() const;

private:
    struct Open;
    PostBack post_;
    std::shared_ptr<Open> open_;
};
