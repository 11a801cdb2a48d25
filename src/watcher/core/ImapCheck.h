#pragma once

#include "watcher/core/ImapSnapshot.h"
#include "watcher/core/MailboxCheck.h"

#include <optional>

class TOrnIMAP;
struct TPOPAcc;

// An open, selected session's snapshot as a check would take it: UID SEARCH
// UNSEEN plus the folder's UIDVALIDITY and UIDNEXT. Used by the check, by the
// push watch after each change, by the viewer's fold. Empty when the search
// failed (the client reported why).
std::optional<ImapSnapshot> TakeSnapshot(TOrnIMAP& imap);
// A CheckOutcome from a snapshot (counted = unseen.size()) or from the
// failure the client noted.
CheckOutcome ImapOutcome(const TOrnIMAP& imap, const std::optional<ImapSnapshot>& snap);
// One check of an IMAP account on `imap` (a client of its own): connect,
// login, EXAMINE the folder, TakeSnapshot, LOGOUT; bounded by
// CheckCycle::kCheckWaits waits of `waitMs` as the POP3 check is. Every
// failure is an outcome, never an exception.
CheckOutcome CheckImapMailbox(TOrnIMAP& imap, const TPOPAcc& account, int waitMs);
