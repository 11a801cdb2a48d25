/*
 * Runs posted jobs one at a time on a worker thread, which starts when a job reaches an idle queue
 * and ends when the queue runs dry. The queue and its thread each hold the one State by
 * shared_ptr, so a detached thread keeps it alive. Its fields are used under its mutex, and
 * `changed` wakes the destructor and WaitIdle. ResultGate shares an Open flag with the posters it
 * hands out, so a result arriving after the gate ends does nothing.
 */
#include "mail/WorkQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct WorkQueue::State {
    struct Entry {
        Job job;
        std::shared_ptr<CancelToken> token;
    };
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Entry> jobs;
    std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();
    std::shared_ptr<CancelToken> current;  // the running job's token
    bool running = false;  // a thread serves the queue
    bool busy = false;     // a job runs
    std::thread thread;
};

WorkQueue::WorkQueue(bool runInline) : runInline_(runInline), state_(std::make_shared<State>()) {}

WorkQueue::~WorkQueue()
{
    Cancel();
    std::unique_lock lock(state_->mutex);
    // Waits for Run to clear `running`; false after kStopWait means a job is still running.
    const bool ended = state_->changed.wait_for(lock, kStopWait, [this] { return !state_->running; });
    std::thread thread = std::move(state_->thread);
    lock.unlock();
    if (!thread.joinable())
        return;
    // A job stuck where no token reaches keeps only the state it shares.
    if (ended)
        thread.join();
    else
        thread.detach();
}

void WorkQueue::Post(Job job, std::shared_ptr<CancelToken> own)
{
    if (runInline_) {
        std::shared_ptr<const CancelToken> token;
        {
            std::lock_guard lock(state_->mutex);
            // An inline job also gets the owner's token or the queue's, so a Cancel from another
            // thread still reaches it.
            token = own ? own : state_->token;
            state_->busy = true;
        }
        job(token);
        std::lock_guard lock(state_->mutex);
        state_->busy = false;
        return;
    }
    std::lock_guard lock(state_->mutex);
    // A job posted without a token takes the queue's current one, so the next Cancel reaches it
    // even though that Cancel then swaps the token.
    state_->jobs.push_back({std::move(job), own ? std::move(own) : state_->token});
    if (state_->running)
        return;
    // The last thread said it was done before it returned; joining it
    // waits only for that return.
    if (state_->thread.joinable())
        state_->thread.join();
    state_->running = true;
    state_->thread = std::thread(Run, state_);
}

void WorkQueue::Run(const std::shared_ptr<State>& state)
{
    std::unique_lock lock(state->mutex);
    while (!state->jobs.empty()) {
        State::Entry entry = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->current = entry.token;
        state->busy = true;
        lock.unlock();
        entry.job(entry.token);
        entry = {};  // what the job holds goes before the queue says it is idle
        lock.lock();
        state->current.reset();
        state->busy = false;
        // Wakes WaitIdle after each job, not only when the queue runs dry.
        state->changed.notify_all();
    }
    state->running = false;
    state->changed.notify_all();
}

void WorkQueue::Cancel()
{
    std::lock_guard lock(state_->mutex);
    for (State::Entry& e : state_->jobs)
        e.token->Cancel();
    state_->jobs.clear();
    if (state_->current)
        state_->current->Cancel();
    state_->token->Cancel();
    // A fresh token, so jobs posted after this are not cancelled from the start.
    state_->token = std::make_shared<CancelToken>();
}

bool WorkQueue::Idle() const
{
    std::lock_guard lock(state_->mutex);
    return state_->jobs.empty() && !state_->busy;
}

bool WorkQueue::WaitIdle(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [this] { return state_->jobs.empty() && !state_->busy; });
}

struct ResultGate::Open {
    std::mutex mutex;
    bool open = true;
};

ResultGate::ResultGate(PostBack post) : post_(std::move(post)), open_(std::make_shared<Open>()) {}

ResultGate::~ResultGate()
{
    // Waits for a post under way: once this returns, none starts.
    std::lock_guard lock(open_->mutex);
    open_->open = false;
}

PostBack ResultGate::Poster() const
{
    std::shared_ptr<Open> open = open_;
    PostBack post = post_;
    return [open, post](std::function<void()> result) {
        auto guarded = [open, result = std::move(result)] {
            bool alive;
            {
                std::lock_guard lock(open->mutex);
                // Checked again on arrival: the gate may have ended while the result was queued.
                alive = open->open;
            }
            if (alive)
                result();
        };
        // Without a post function the result runs here, on the calling thread, and still only
        // while the gate is open.
        if (!post)
            return guarded();
        std::lock_guard lock(open->mutex);
        if (open->open)
            post(std::move(guarded));
    };
}
