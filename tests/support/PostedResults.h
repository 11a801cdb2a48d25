#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace mirla::test {

// Stands in for the window thread's event queue: work on other threads
// posts its results here, and the test runs them, in order, on its own
// thread when it chooses (typically between the polls of a WaitUntil).
class PostedResults {
public:
    // The poster to hand to the code under test; safe from any thread.
    std::function<void(std::function<void()>)> Poster()
    {
        return [this](std::function<void()> f) {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(f));
        };
    }
    // Runs what was posted so far, and what those post in turn; how many ran.
    int RunAll()
    {
        int ran = 0;
        for (;;) {
            std::function<void()> f;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty())
                    return ran;
                f = std::move(queue_.front());
                queue_.pop_front();
            }
            f();
            ++ran;
        }
    }
    std::size_t Waiting() const
    {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

} // namespace mirla::test
