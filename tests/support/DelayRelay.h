#pragma once

#include <atomic>
#include <string>
#include <sys/types.h>
#include <thread>

namespace mirla::test {

// The benchmarks' delaying relay (mirla-bench-relay at `program`) in front
// of 127.0.0.1:`targetPort`: every chunk reaches the other side `delayMs`
// after it arrived, as over a real network. Records how many connections
// were open through it at once.
class DelayRelay {
public:
    DelayRelay(const std::string& program, int targetPort, int delayMs);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    int Port() const { return port_; }
    int MostAtOnce() const { return most_.load(); }
    int OpenNow() const { return open_.load(); }

private:
    int port_ = 0;
    pid_t pid_ = -1;
    int out_ = -1;
    std::thread reader_;
    std::atomic<int> most_{0};
    std::atomic<int> open_{0};
};

}  // namespace mirla::test
