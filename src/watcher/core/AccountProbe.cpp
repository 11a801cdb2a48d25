/*
 * Tests one POP3 account: ProbeAccount sets up a TOrnPOP from the target, connects, logs in and
 * runs STAT when asked to, and turns each way this can end into a ProbeResult carrying an outcome
 * and a message from AccountTexts. ProbeRunner runs each probe on its own thread, handing it a
 * pump callback that throws ProbeCancelled once that run's cancel flag is set. Starting again or
 * cancelling moves the current run into abandoned_ instead of joining it, and Reap joins the
 * abandoned runs that are done; the destructor waits for all of them. Take returns a result only
 * after its run has set done.
 */
#include "watcher/core/AccountProbe.h"

#include "mail/OrnPOP3.h"
#include "watcher/core/AccountTexts.h"

#include <cerrno>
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

// Why the connection (or its protection) could not be made.
ProbeResult ConnectFailure(const TOrnPOP& pop, const ProbeTarget& t, int lastCode)
{
    const MailConnection::OpenFailure& open = pop.LastOpenFailure();
    // A failed name lookup is reported as NotFound even when a code is also set; refused and
    // timed-out connects get their own messages.
    if (open.code != 0 || open.lookup) {
        if (open.lookup)
            return With(Outcome::NotFound, AccountTexts::NotFound(t.host));
        if (open.code == ECONNREFUSED)
            return With(Outcome::Refused, AccountTexts::Refused(t.host, t.port));
        if (open.code == ETIMEDOUT)
            return With(Outcome::TimedOut, AccountTexts::TimedOut(t.host, t.port));
        return With(Outcome::Failed, AccountTexts::Failed(open.text));
    }
    const Socket::PeerCertificate cert = pop.SocketRef().LastPeerCertificate();
    // An empty fingerprint means no certificate was seen, so that case falls through to the
    // timeout and TLS checks below.
    if (pop.Security != MailConnection::TSecurity::None && !cert.sha256.empty() && !cert.trusted)
        return With(Outcome::Untrusted, AccountTexts::Untrusted(cert));
    if (lastCode == ETIMEDOUT)
        return With(Outcome::TimedOut, AccountTexts::TimedOut(t.host, t.port));
    if (pop.Security != MailConnection::TSecurity::None)
        return With(Outcome::TlsFailed, AccountTexts::TlsFailed(pop.LastReplyText));
    return With(Outcome::Failed, AccountTexts::Failed(pop.LastReplyText));
}

}  // namespace

ProbeResult ProbeAccount(const ProbeTarget& t, std::unique_ptr<Socket> socket, const std::function<void()>& pump)
{
    const std::optional<MailConnection::TSecurity> security = MailConnection::ParseSecurity(t.security);
    if (!security)
        return With(Outcome::BadSecurity, AccountTexts::BadSecurity(t.security));

    TOrnPOP pop(std::move(socket));
    pop.Host = t.host;
    pop.Port = std::to_string(t.port);
    pop.UserId = t.user;
    pop.UserPasswd = t.password;
    pop.Security = *security;
    pop.PinnedSha256 = t.pinnedSha256;
    pop.TimeOut = t.waitMs;
    pop.PumpEvents = pump;
    // The whole probe is cut off after three times the per-wait limit: with waitMs 10000, after 30
    // seconds.
    pop.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(t.waitMs) * 3);
    int lastCode = 0;
    std::string lastText;
    // The handler writes into these locals by reference; pop is destroyed before they are, so the
    // references stay valid.
    pop.OnError = [&](MailConnection&, int code, const std::string& text) {
        lastCode = code;
        lastText = text;
    };

    ProbeResult r;
    try {
        pop.Connect();
        if (pop.Failed || !pop.Connected) {
            r = ConnectFailure(pop, t, lastCode);
        } else if (!t.login) {
            r = With(Outcome::Passed, {});
            r.tls = pop.SocketRef().TlsDescription();
            pop.Quit();
        } else if (!pop.Login()) {
            // rfind at position 0 is a prefix test: a reply beginning with "-ERR" means the server
            // rejected the user or password.
            if (pop.LastReplyStatus.rfind("-ERR", 0) == 0)
                r = With(Outcome::WrongLogin, AccountTexts::WrongLogin(pop.LastReplyText));
            else if (lastCode == ETIMEDOUT)
                r = With(Outcome::TimedOut, AccountTexts::TimedOut(t.host, t.port));
            else
                r = With(Outcome::Failed, AccountTexts::Failed(pop.LastReplyText));
        } else {
            pop.Stat();
            if (pop.Failed) {
                r = With(Outcome::Failed, AccountTexts::Failed(pop.LastReplyText));
            } else {
                r = With(Outcome::Passed, {});
                r.count = pop.MailCount;
                r.tls = pop.SocketRef().TlsDescription();
                r.reason = AccountTexts::Passed(r.count, r.tls);
                pop.Quit();
            }
        }
    } catch (const ProbeCancelled&) {
        r = With(Outcome::Cancelled, AccountTexts::Cancelled);
    } catch (const std::exception& e) {
        // The last error text from OnError is preferred over the exception's own message.
        r = With(Outcome::Failed, AccountTexts::Failed(lastText.empty() ? e.what() : lastText));
    }
    // The certificate is recorded for every outcome, including cancellation and failure.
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
    // The thread keeps a raw pointer to its Run; that stays valid because the Run is held in
    // current_ or abandoned_ until its thread is joined.
    r->thread = std::thread([r, target, s = std::move(socket)]() mutable {
        r->result = ProbeAccount(target, std::move(s), [r] {
            if (r->cancel.load(std::memory_order_relaxed))
                throw ProbeCancelled{};
        });
        // The release store pairs with the acquire loads in Take and Reap, so the result is
        // visible once done reads true.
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
    // A run that is not done is left running and not joined, so Take never blocks.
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
        // With wait set, every abandoned thread is joined whether it is done or not, so this
        // blocks until each one has ended.
        if (wait || (*it)->done.load(std::memory_order_acquire)) {
            (*it)->thread.join();
            it = abandoned_.erase(it);
        } else {
            ++it;
        }
    }
}
