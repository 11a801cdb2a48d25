#include "watcher/core/MailboxCheck.h"

#include "config/TPOPAcc.h"
#include "mail/OrnIMAP.h"
#include "mail/OrnPOP3.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/MailSessions.h"

#include <cerrno>
#include <chrono>
#include <cstdint>

CheckOutcome CheckMailbox(TOrnPOP& pop, const TPOPAcc& account, int waitMs, bool listIds)
{
    CheckOutcome out;
    pop.OnError = [&out](MailConnection& c, int, const std::string& msg) {
        out.errors.push_back({static_cast<TOrnPOP&>(c).LastReplyStatus, msg});
    };
    // A security value that is none of the known ones is a mistake in the
    // settings; guessing "none" would send the password in clear.
    if (!MailSessions::UseAccount(pop, account)) {
        const std::string why = "security = " + account.security + " is not tls, starttls or none; not checked.";
        out.errors.push_back({{}, why});
        out.counted = {std::nullopt, {FailureKind::BadSecurity, why}};
        pop.OnError = nullptr;
        return out;
    }
    // Each wait is bounded by the timeout setting, and the whole session by
    // a few of them, so a server that answers just in time at every step
    // cannot hold the check for minutes.
    pop.TimeOut = std::uint32_t(waitMs);
    pop.SetDeadline(pop.Now() + std::chrono::milliseconds(waitMs) * CheckCycle::kCheckWaits);
    // A count the server did not give in full (a lost connection, a reply
    // that is not one, an "-ERR" to STAT) is a failed check, not "no mail".
    try {
        out.counted = OpenAndCount(pop);
    } catch (...) {
        out.counted = {std::nullopt, ReasonOf(pop)};
    }
    // The notification tells new mail from old by the servers' ids: one
    // listing per check, only when asked for. A refused or broken listing
    // leaves the count to go by; the check stands.
    if (out.counted.messages && listIds && *out.counted.messages <= TOrnPOP::kMaxUidls) {
        try {
            out.listed = *out.counted.messages == 0 ? std::vector<std::string>{} : pop.UidlList();
        } catch (...) {
            out.listed.reset();
        }
    }
    if (out.counted.messages) {
        try {
            pop.Quit();
        } catch (...) {
        }
    }
    pop.ClearDeadline();
    pop.OnError = nullptr;
    return out;
}

CheckOutcome FoldedCheck(const TOrnPOP& held)
{
    CheckOutcome out;
    out.folded = true;
    if (held.Connected)
        out.counted = {held.MailCount(), {}};
    else
        out.counted = {std::nullopt, ReasonOf(held)};
    return out;
}

CheckOutcome FoldedCheck(const TOrnIMAP& held, const ImapSnapshot& open)
{
    CheckOutcome out;
    out.folded = true;
    if (held.Connected) {
        out.counted = {std::uint32_t(open.unseen.size()), {}};
        out.imap = open;
    } else {
        out.counted = {std::nullopt, ReasonOf(held)};
    }
    return out;
}
