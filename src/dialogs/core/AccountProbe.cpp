#include "dialogs/core/AccountProbe.h"

#include "mail/CancelToken.h"
#include "mail/OrnPOP3.h"
#include "dialogs/core/AccountTexts.h"
#include "watcher/core/MailboxCount.h"

#include <chrono>
#include <mutex>

namespace {

using Outcome = ProbeResult::Outcome;

ProbeResult With(Outcome outcome, std::string reason)
{
    ProbeResult r;
    r.outcome = outcome;
    r.reason = std::move(reason);
    return r;
}

using Kind = FailureKind;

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
ProbeResult Failure(const FailureReason& reason, const TOrnPOP& pop, const ProbeTarget& t)
{
    return With(OutcomeOf(reason.kind),
                AccountTexts::ProbeFailed(reason, t.host, t.port, pop.SocketRef().LastPeerCertificate()));
}

}  // namespace

ProbeResult ProbeAccount(const ProbeTarget& t, std::unique_ptr<Socket> socket, std::shared_ptr<const CancelToken> cancel)
{
    const std::optional<MailConnection::TSecurity> security = MailConnection::ParseSecurity(t.security);
    if (!security)
        return With(Outcome::BadSecurity,
                    AccountTexts::ProbeFailed({FailureKind::BadSecurity, t.security}, t.host, t.port, {}));

    TOrnPOP pop(std::move(socket));
    pop.SocketRef().cancel = cancel;
    pop.Host = t.host;
    pop.Port = std::to_string(t.port);
    pop.UserId = t.user;
    pop.UserPasswd = t.password;
    pop.Security = *security;
    pop.PinnedSha256 = t.pinnedSha256;
    pop.TimeOut = t.waitMs;
    pop.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(t.waitMs) * 3);
    std::string lastText;
    pop.OnError = [&](MailConnection&, int, const std::string& text) { lastText = text; };

    ProbeResult r;
    try {
        if (!t.login) {
            pop.Connect();
            if (pop.Failed || !pop.Connected) {
                r = Failure(ReasonOf(pop), pop, t);
            } else {
                r = With(Outcome::Passed, {});
                r.tls = pop.SocketRef().TlsDescription();
                pop.Quit();
            }
        } else if (const MailboxCount counted = OpenAndCount(pop); !counted.messages) {
            r = Failure(counted.failure, pop, t);
        } else {
            r = With(Outcome::Passed, {});
            r.count = *counted.messages;
            r.tls = pop.SocketRef().TlsDescription();
            r.reason = AccountTexts::Passed(r.count, r.tls);
            pop.Quit();
        }
    } catch (const std::exception& e) {
        r = Failure(ReasonOf(pop), pop, t);
        if (r.outcome == Outcome::Failed && lastText.empty())
            r.reason = AccountTexts::Failed(e.what());
    }
    // Whatever failed after the cancel failed because of it.
    if (cancel && cancel->Canceled() && r.outcome != Outcome::Passed)
        r = With(Outcome::Cancelled, AccountTexts::Cancelled);
    r.certificate = pop.SocketRef().LastPeerCertificate();
    return r;
}

struct ProbeRunner::Slot {
    std::mutex mutex;
    unsigned probe = 0;                 // the probe whose result is wanted
    std::optional<ProbeResult> result;
};

ProbeRunner::ProbeRunner() : slot_(std::make_shared<Slot>()) {}

ProbeRunner::~ProbeRunner() = default;

void ProbeRunner::Start(const ProbeTarget& target)
{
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
        if (slot->probe == probe)
            slot->result = std::move(r);
    });
}

void ProbeRunner::Cancel()
{
    queue_.Cancel();
    std::lock_guard lock(slot_->mutex);
    slot_->probe = ++started_;
    slot_->result.reset();
    running_ = false;
}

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
    if (!running_ || !slot_->result)
        return std::nullopt;
    running_ = false;
    std::optional<ProbeResult> result = std::move(slot_->result);
    slot_->result.reset();
    return result;
}
