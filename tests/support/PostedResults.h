#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace mirla::test {

// A window thread for rules tested without a window: results posted from
// the mail work's threads wait here until the test runs them on its own
// thread, as the window's event loop would.
class PostedResults {
public:
    std::function<void(std::function<void()>)> Poster()
    {
        return [this](std::function<void()> result) {
            std::lock_guard lock(mutex_);
            results_.push_back(std::move(result));
            arrived_.notify_all();
        };
    }
    // Runs results as they arrive until `done` holds; false when it did not
    // within `limit`.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (!arrived_.wait_until(lock, end, [this] { return !results_.empty(); }))
                return done();
            std::function<void()> next = std::move(results_.front());
            results_.pop_front();
            lock.unlock();
            next();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> results_;
};

}  // namespace mirla::test
