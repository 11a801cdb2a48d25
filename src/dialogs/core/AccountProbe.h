#pragma once

#include "mail/Socket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What the account dialogs try before the user relies on an account: one
// connection to the POP3 server as typed, with login and STAT (the wizard's
// connection test), or only far enough to see the server's certificate
// (the properties dialog's "show certificate").
struct ProbeTarget {
    std::string host;
    int port = 110;
    std::string security;      // as the `security` key: "tls", "starttls", "" / "none"
    std::string pinnedSha256;  // as `cert_sha256`
    std::string user;
    std::string password;
    bool login = true;         // false: connect (and TLS) only
    unsigned waitMs = 5000;    // each wait; the whole probe gets three
};

struct ProbeResult {
    enum class Outcome { Passed, WrongLogin, NotFound, Refused, TimedOut, Untrusted, TlsFailed, BadSecurity,
                         Failed, Cancelled };
    Outcome outcome = Outcome::Failed;
    std::string reason;          // in plain words, for the dialog
    std::uint32_t count = 0;     // messages waiting (Passed with login)
    std::string tls;             // protocol and cipher when TLS was used
    Socket::PeerCertificate certificate;  // what the server showed, if anything
};

// One probe, start to end, on the calling thread. `pump` runs inside every
// wait; a probe is abandoned by throwing ProbeCancelled from it. Nothing
// secret is sent unless the protection asked for is in place.
struct ProbeCancelled {};
ProbeResult ProbeAccount(const ProbeTarget& target, std::unique_ptr<Socket> socket = nullptr,
                         const std::function<void()>& pump = {});

// Runs one probe at a time on a worker thread so the dialog stays
// responsive; the dialog polls Take() from a timer. Starting again or
// cancelling abandons the running probe: it ends at its next wait slice
// (or, inside a connect or TLS handshake, when that wait ends) and its
// result is dropped. The destructor waits for abandoned probes, each
// bounded by its own waits.
class ProbeRunner {
public:
    ProbeRunner() = default;
    ~ProbeRunner();
    ProbeRunner(const ProbeRunner&) = delete;
    ProbeRunner& operator=(const ProbeRunner&) = delete;

    void Start(const ProbeTarget& target);
    void Cancel();
    bool Running() const { return current_ && !current_->done.load(std::memory_order_acquire); }
    // The result of the probe last started, once it has finished; once.
    std::optional<ProbeResult> Take();

    // Tests hand in scripted sockets; empty: the platform's socket.
    std::function<std::unique_ptr<Socket>()> MakeSocket;

private:
    struct Run {
        std::thread thread;
        std::atomic<bool> cancel{false};
        std::atomic<bool> done{false};
        ProbeResult result;
    };
    void Abandon();
    void Reap(bool wait);

    std::unique_ptr<Run> current_;
    std::vector<std::unique_ptr<Run>> abandoned_;
};
