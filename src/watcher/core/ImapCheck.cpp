#include "watcher/core/ImapCheck.h"

#include "config/TPOPAcc.h"
#include "mail/OrnIMAP.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/MailSessions.h"

#include <algorithm>
#include <chrono>

std::optional<ImapSnapshot> TakeSnapshot(TOrnIMAP& imap)
{
    std::optional<std::vector<std::uint32_t>> uids = imap.UidSearch("UNSEEN");
    if (!uids || !imap.Selected() || imap.Failed)
        return std::nullopt;
    ImapSnapshot snap;
    snap.uidValidity = imap.Selected()->uidValidity;
    snap.unseen = std::move(*uids);
    std::sort(snap.unseen.begin(), snap.unseen.end());
    snap.unseen.erase(std::unique(snap.unseen.begin(), snap.unseen.end()), snap.unseen.end());
    snap.uidNext = imap.Selected()->uidNext;
    if (!snap.unseen.empty() && snap.unseen.back() != UINT32_MAX)
        snap.uidNext = std::max(snap.uidNext, snap.unseen.back() + 1);
    return snap;
}

CheckOutcome ImapOutcome(const TOrnIMAP& imap, const std::optional<ImapSnapshot>& snap)
{
    CheckOutcome out;
    if (snap) {
        out.counted = {std::uint32_t(snap->unseen.size()), {}};
        out.imap = snap;
    } else {
        out.counted = {std::nullopt, ReasonOf(imap)};
    }
    return out;
}

CheckOutcome CheckImapMailbox(TOrnIMAP& imap, const TPOPAcc& account, int waitMs)
{
    std::vector<CheckOutcome::Error> errors;
    imap.OnError = [&errors](MailConnection& c, int, const std::string& msg) {
        errors.push_back({static_cast<TOrnIMAP&>(c).LastReplyStatus, msg});
    };
    // As for POP3: an unknown security setting must not become plain text.
    if (!MailSessions::UseAccount(imap, account)) {
        CheckOutcome out;
        const std::string why = "security = " + account.security + " is not tls, starttls or none; not checked.";
        out.errors.push_back({{}, why});
        out.counted = {std::nullopt, {FailureKind::BadSecurity, why}};
        imap.OnError = nullptr;
        return out;
    }
    imap.TimeOut = std::uint32_t(waitMs);
    imap.SetDeadline(imap.Now() + std::chrono::milliseconds(waitMs) * CheckCycle::kCheckWaits);
    std::optional<ImapSnapshot> snap;
    try {
        imap.Connect();
        // A check only reads: EXAMINE leaves \Recent and \Seen as they are.
        if (imap.Connected && !imap.Failed && imap.Login() && imap.Select(account.ImapFolder(), true))
            snap = TakeSnapshot(imap);
    } catch (...) {
        snap.reset();
    }
    CheckOutcome out = ImapOutcome(imap, snap);
    if (snap) {
        try {
            imap.Logout();
        } catch (...) {
        }
    }
    imap.ClearDeadline();
    imap.OnError = nullptr;
    out.errors = std::move(errors);
    return out;
}
