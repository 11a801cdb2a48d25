#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace mirla::test {

// Polls `condition` every `stepMs` until it holds or `timeoutMs` passed;
// its last answer. Tests wait for what they are about to assert rather
// than for a fixed time, so a slow machine only makes them slower, and a
// fast one does not wait for nothing. `between` runs before each pause
// (a Qt test passes the event loop's processing there).
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs = 100,
                      const std::function<void()>& between = {})
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        if (between)
            between();
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return condition();
}

} // namespace mirla::test
