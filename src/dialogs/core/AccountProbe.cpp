/*
 * Probes a mail account once with a POP3 or IMAP client. ProbeAccount parses the security key,
 * builds the client on the given socket and hands it to Probe. Probe configures the client, lets
 * Open connect and optionally log in and count, then lets Leave close the session. Any failure, or
 * a thrown exception, becomes an outcome and a text through ReasonOf and AccountTexts. ProbeRunner
 * posts each probe to a WorkQueue and shares a Slot with the job. A generation number in the Slot
 * ensures that only the probe started last can store its result, which the dialog then collects
 * with Take().
 */
#include "dialogs/core/AccountProbe.h"

#include "mail/CancelToken.h"
#include "mail/OrnIMAP.h"
#include "mail/OrnPOP3.h"
#include "dialogs/core/AccountTexts.h"
#include "watcher/core/MailboxCount.h"

#include <chrono>
#include <mutex>

namespace {

using Outcome = ProbeResult::Outcome;

// Only outcome and reason are set; count, tls and certificate keep their defaults.
ProbeResult With(Outcome outcome, std::string reason)
{
    ProbeResult r;
    r.outcome = outcome;
    r.reason = std::move(reason);
    return r;
}

using Kind = FailureKind;

// Both certificate failures become Untrusted. Any kind without a case here, such as MailboxLocked
// or Unreachable, becomes the generic Failed.
Outcome OutcomeOf(Kind kind)
{
    switch (kind) {
    case Kind::WrongLogin: return Outcome::WrongLogin;
    case Kind::NotFound: return Outcome::NotFound;
    case Kind::Refused: return Outcome::Refused;
    case Kind::TimedOut: return Outcome::TimedOut;
    case Kind::Untrusted:
    case Kind::CertificateChanged: return Outcome::Untrusted;
    case Kind::TlsFailed: return Outcome::TlsFailed;
    case Kind::BadSecurity: return Outcome::BadSecurity;
    default: return Outcome::Failed;
    }
}

// Why the probe failed, told as the check tells it, with the dialog's
// advice.
template <class Client>
ProbeResult Failure(const Client& client, const ProbeTarget& t)
{
    // The reason is read from the client's state after the failed step, so this must run before
    // the client is reset or destroyed.
    const FailureReason reason = ReasonOf(client);
    return With(OutcomeOf(reason.kind),
                AccountTexts::ProbeFailed(reason, t.host, t.port, client.SocketRef().LastPeerCertificate()));
}

// Connects and, for a login, logs in and counts: the messages waiting
// (POP3 STAT) or in the folder (IMAP EXAMINE, which changes no flag).
// Empty when a step failed; the client knows why.
std::optional<std::uint32_t> Open(TOrnPOP& pop, const ProbeTarget& t)
{
    // The login path delegates to OpenAndCount. An empty messages value there signals the failure.
    if (t.login)
        return OpenAndCount(pop).messages;
    pop.Connect();
    // A connect-only probe reports success with a count of 0.
    return pop.Failed || !pop.Connected ? std::nullopt : std::optional<std::uint32_t>(0);
}

std::optional<std::uint32_t> Open(TOrnIMAP& imap, const ProbeTarget& t)
{
    imap.Connect();
    if (imap.Failed || !imap.Connected)
        return std::nullopt;
    if (!t.login)
        return 0;
    if (!imap.Login())
        return std::nullopt;
    // When the target names no folder, INBOX is used.
    const std::optional<TOrnIMAP::TFolder> folder = imap.Select(t.folder.empty() ? "INBOX" : t.folder, true);
    return folder ? std::optional<std::uint32_t>(folder->exists) : std::nullopt;
}

void Leave(TOrnPOP& pop) { pop.Quit(); }
void Leave(TOrnIMAP& imap) { imap.Logout(); }

template <class Client>
ProbeResult Probe(Client& client, const ProbeTarget& t, MailConnection::TSecurity security,
                  const std::shared_ptr<const CancelToken>& cancel)
{
    // Setting the token on the socket lets a cancel end whichever wait is in progress.
    client.SocketRef().cancel = cancel;
    client.Host = t.host;
    client.Port = std::to_string(t.port);
    client.UserId = t.user;
    client.UserPasswd = t.password;
    client.Security = security;
    client.PinnedSha256 = t.pinnedSha256;
    client.TimeOut = t.waitMs;
    // Each wait gets waitMs, and the whole probe gets three times that. The default 5000 gives a
    // 15000 ms overall deadline.
    client.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(t.waitMs) * 3);
    std::string lastText;
    // The handler captures a local by reference, which is why it is cleared before returning.
    client.OnError = [&](MailConnection&, int, const std::string& text) { lastText = text; };

    ProbeResult r;
    try {
        if (const std::optional<std::uint32_t> count = Open(client, t); !count) {
            r = Failure(client, t);
        } else {
            r = With(Outcome::Passed, {});
            r.tls = client.SocketRef().TlsDescription();
            // A connect-only pass leaves count at 0 and reason empty. Only the tls text is filled.
            if (t.login) {
                r.count = *count;
                r.reason = AccountTexts::Passed(r.count, r.tls);
            }
            // The session is closed politely only after success; failed paths skip Leave.
            Leave(client);
        }
    } catch (const std::exception& e) {
        // The exception text is used only when classification gave the generic Failed and the
        // client reported no error text of its own.
        r = Failure(client, t);
        if (r.outcome == Outcome::Failed && lastText.empty())
            r.reason = AccountTexts::Failed(e.what());
    }
    // Whatever failed after the cancel failed because of it.
    if (cancel && cancel->Canceled() && r.outcome != Outcome::Passed)
        r = With(Outcome::Cancelled, AccountTexts::Cancelled);
    // The certificate is recorded for every outcome, failures included, so the dialog can show
    // what the server presented.
    r.certificate = client.SocketRef().LastPeerCertificate();
    client.OnError = nullptr;
    return r;
}

}  // namespace

ProbeResult ProbeAccount(const ProbeTarget& t, std::unique_ptr<Socket> socket, std::shared_ptr<const CancelToken> cancel)
{
    // An unknown security string ends the probe before any client or socket is used, with no
    // certificate.
    const std::optional<MailConnection::TSecurity> security = MailConnection::ParseSecurity(t.security);
    if (!security)
        return With(Outcome::BadSecurity,
                    AccountTexts::ProbeFailed({FailureKind::BadSecurity, t.security}, t.host, t.port, {}));
    if (t.imap) {
        TOrnIMAP imap(std::move(socket));
        return Probe(imap, t, *security, cancel);
    }
    TOrnPOP pop(std::move(socket));
    return Probe(pop, t, *security, cancel);
}

// Shared by the runner and each posted job, so a job that finishes after the runner is gone still
// writes into live memory.
struct ProbeRunner::Slot {
    std::mutex mutex;
    unsigned probe = 0;                 // the probe whose result is wanted
    std::optional<ProbeResult> result;
};

ProbeRunner::ProbeRunner() : slot_(std::make_shared<Slot>()) {}

ProbeRunner::~ProbeRunner() = default;

void ProbeRunner::Start(const ProbeTarget& target)
{
    // Cancel advances started_ and the slot's number together. After the first Start both are 1,
    // and this probe is number 1.
    Cancel();
    const unsigned probe = started_;
    {
        std::lock_guard lock(slot_->mutex);
        slot_->probe = probe;
    }
    running_ = true;
    // A job is copied: the socket travels in a shared holder.
    auto socket = std::make_shared<std::unique_ptr<Socket>>(MakeSocket ? MakeSocket() : nullptr);
    queue_.Post([slot = slot_, probe, target, socket](const std::shared_ptr<const CancelToken>& cancel) {
        ProbeResult r = ProbeAccount(target, std::move(*socket), cancel);
        std::lock_guard lock(slot->mutex);
        // A stale probe whose number no longer matches discards its result here, under the same
        // lock that Cancel takes.
        if (slot->probe == probe)
            slot->result = std::move(r);
    });
}

void ProbeRunner::Cancel()
{
    // The generation is bumped under the lock after the queue is cancelled. A job finishing in
    // between then sees a new number and drops its result.
    queue_.Cancel();
    std::lock_guard lock(slot_->mutex);
    slot_->probe = ++started_;
    slot_->result.reset();
    running_ = false;
}

// True from Start until a result has been stored, or until Cancel or Take clears running_.
bool ProbeRunner::Running() const
{
    if (!running_)
        return false;
    std::lock_guard lock(slot_->mutex);
    return !slot_->result;
}

std::optional<ProbeResult> ProbeRunner::Take()
{
    std::lock_guard lock(slot_->mutex);
    // A result is handed out only once. Taking it also ends Running().
    if (!running_ || !slot_->result)
        return std::nullopt;
    running_ = false;
    std::optional<ProbeResult> result = std::move(slot_->result);
    slot_->result.reset();
    return result;
}
