#pragma once

#include "watcher/core/ImapSnapshot.h"
#include "watcher/core/MailboxCount.h"

#include <optional>
#include <string>
#include <vector>

class TOrnIMAP;
class TOrnPOP;
struct TPOPAcc;

// What one check of a mailbox found, made off the window thread and shown
// on it: the count or why there is none, the servers' ids when asked for,
// and the client's error events in the order they came, which the window
// shows as they would have come.
struct CheckOutcome {
    MailboxCount counted;
    std::optional<std::vector<std::string>> listed;
    struct Error {
        std::string replyStatus;  // the client's LastReplyStatus then
        std::string message;
    };
    std::vector<Error> errors;
    // Read from the session the viewer holds open: no connection was made.
    bool folded = false;
    // An IMAP account's check: what its count is made of, and what tells
    // new mail from old.
    std::optional<ImapSnapshot> imap;
};

// One check on `pop` (a client of its own): connect, log in, STAT, the UIDL
// listing when `listIds` (and the box is small enough), QUIT; the whole
// session bounded by kCheckWaits waits of `waitMs`. Every failure is an
// outcome, never an exception.
CheckOutcome CheckMailbox(TOrnPOP& pop, const TPOPAcc& account, int waitMs, bool listIds);

// The count of the session the viewer holds open on the mailbox, as a check
// would have found it: what is left once the messages it deleted are gone.
CheckOutcome FoldedCheck(const TOrnPOP& held);

// The same for an IMAP session the viewer holds: `open` is what the viewer
// pages over (the unseen UIDs it found when it opened the folder) without
// the messages it deleted since.
CheckOutcome FoldedCheck(const TOrnIMAP& held, const ImapSnapshot& open);
