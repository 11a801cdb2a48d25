#include "dialogs/core/AccountProbe.h"

#include "mail/OrnPOP3.h"
#include "dialogs/core/AccountTexts.h"
#include "watcher/core/MailboxCount.h"

#include <chrono>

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

ProbeResult ProbeAccount(const ProbeTarget& t, std::unique_ptr<Socket> socket, const std::function<void()>& pump)
{
    const std::optional<MailConnection::TSecurity> security = MailConnection::ParseSecurity(t.security);
    if (!security)
        return With(Outcome::BadSecurity,
                    AccountTexts::ProbeFailed({FailureKind::BadSecurity, t.security}, t.host, t.port, {}));

    TOrnPOP pop(std::move(socket));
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
    } catch (const ProbeCancelled&) {
        r = With(Outcome::Cancelled, AccountTexts::Cancelled);
    } catch (const std::exception& e) {
        r = Failure(ReasonOf(pop), pop, t);
        if (r.outcome == Outcome::Failed && lastText.empty())
            r.reason = AccountTexts::Failed(e.what());
    }
    r.certificate = pop.SocketRef().LastPeerCertificate();
    return r;
}

ProbeRunner::~ProbeRunner()
{
    Abandon();
    Reap(true);
}

void ProbeRunner::Start(const ProbeTarget& target)
{
    Abandon();
    Reap(false);
    auto run = std::make_unique<Run>();
    Run* r = run.get();
    std::unique_ptr<Socket> socket = MakeSocket ? MakeSocket() : nullptr;
    r->thread = std::thread([r, target, s = std::move(socket)]() mutable {
        r->result = ProbeAccount(target, std::move(s), [r] {
            if (r->cancel.load(std::memory_order_relaxed))
                throw ProbeCancelled{};
        });
        r->done.store(true, std::memory_order_release);
    });
    current_ = std::move(run);
}

void ProbeRunner::Cancel()
{
    Abandon();
    Reap(false);
}

std::optional<ProbeResult> ProbeRunner::Take()
{
    Reap(false);
    if (!current_ || !current_->done.load(std::memory_order_acquire))
        return std::nullopt;
    current_->thread.join();
    ProbeResult result = std::move(current_->result);
    current_.reset();
    return result;
}

void ProbeRunner::Abandon()
{
    if (!current_)
        return;
    current_->cancel.store(true, std::memory_order_relaxed);
    abandoned_.push_back(std::move(current_));
}

void ProbeRunner::Reap(bool wait)
{
    for (auto it = abandoned_.begin(); it != abandoned_.end();) {
        if (wait || (*it)->done.load(std::memory_order_acquire)) {
            (*it)->thread.join();
            it = abandoned_.erase(it);
        } else {
            ++it;
        }
    }
}
