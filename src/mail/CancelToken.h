#pragma once

#include <atomic>

// Tells work on another thread to stop: once canceled, every wait of a
// socket holding the token ends at once (as a failure with ECANCELED), so a
// window that closes or a program that ends is not held by a connect or a
// TLS handshake to a silent server. The descriptor becomes readable and
// stays so: poll() watches it beside the socket's own.
class CancelToken {
public:
    CancelToken();
    ~CancelToken();
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    // From any thread, any number of times.
    void Cancel();
    bool Canceled() const { return canceled_.load(std::memory_order_acquire); }
    // -1 when the system gave no descriptor: waits then end only when their
    // own time runs out, and Canceled() is checked between them.
    int Fd() const { return fd_; }

private:
    int fd_;
    std::atomic<bool> canceled_{false};
};
