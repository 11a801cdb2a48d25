#pragma once

#include "mail/Socket.h"
#include "mail/WorkQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the account dialogs try before the user relies on an account: one
// connection to the server as typed, with login and STAT (POP3) or login
// and EXAMINE of the folder (IMAP) (the wizard's connection test), or only
// far enough to see the server's certificate (the properties dialog's
// "show certificate").
struct ProbeTarget {
    bool imap = false;
    std::string folder;        // IMAP: the folder examined; empty: INBOX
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

// One probe, start to end, on the calling thread. Once `cancel` is
// canceled every wait of the probe ends at once (a connect, a TLS
// handshake, a reply) and the result is Cancelled. Nothing secret is sent
// unless the protection asked for is in place.
ProbeResult ProbeAccount(const ProbeTarget& target, std::unique_ptr<Socket> socket = nullptr,
                         std::shared_ptr<const CancelToken> cancel = nullptr);

// Runs one probe at a time on a thread of its own so the dialog stays
// responsive; the dialog polls Take() from a timer. Starting again or
// cancelling calls off the running probe at once: its waits end and its
// result is dropped. The destructor does the same and does not wait for
// the network.
class ProbeRunner {
public:
    ProbeRunner();
    ~ProbeRunner();
    ProbeRunner(const ProbeRunner&) = delete;
    ProbeRunner& operator=(const ProbeRunner&) = delete;

    void Start(const ProbeTarget& target);
    void Cancel();
    bool Running() const;
    // The result of the probe last started, once it has finished; once.
    std::optional<ProbeResult> Take();

    // Tests hand in scripted sockets; empty: the platform's socket.
    std::function<std::unique_ptr<Socket>()> MakeSocket;

private:
    // Where a probe leaves its result: only the probe last started may.
    struct Slot;

    std::shared_ptr<Slot> slot_;
    unsigned started_ = 0;
    bool running_ = false;
    // Last: goes first, calling off the probe before the slot is let go.
    WorkQueue queue_;
};
