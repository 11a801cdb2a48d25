#pragma once

#include "config/SeenMail.h"
#include "watcher/core/ImapSnapshot.h"

#include <cstdint>
#include <string>
#include <vector>

struct TPOPAcc;

// Mail a check found that the mailbox's previous check had not.
struct FreshMail {
    int count = 0;
    // The newest of it: its message number in the checked session, and
    // its unique id when the server listed them (else empty).
    std::uint32_t newest = 0;
    std::string newestUidl;
};

// Tells the mail that came since a mailbox's last check from the mail that
// was there already. By the servers' unique ids where the server lists
// them (a message deleted and another arrived is still one new), else by the
// count. What each mailbox held is kept in the settings folder when given
// one, so a restart does not announce old mail again.
class NewMailTracker {
public:
    // Reads what the folder's file remembers; it is rewritten after every
    // change from then on.
    void RememberIn(const std::string& dir);

    // The mailbox holds `count` messages now, with these ids (message
    // order) when the server listed them. A mailbox never seen before, or
    // one the file lost, has nothing new: its mail was there before we
    // watched, and calling it new would announce a whole mailbox.
    FreshMail Checked(const std::string& mailbox, std::uint32_t count, const std::vector<std::string>* uidls);
    // An IMAP folder's look: new is an unseen UID at or beyond the UIDNEXT
    // of the previous look. A folder seen for the first time, or whose
    // UIDVALIDITY changed (its UIDs mean other messages now), has nothing
    // new. The newest is its place among the unseen UIDs, its id
    // "<uidvalidity>.<uid>".
    FreshMail Checked(const std::string& mailbox, const ImapSnapshot& snap);
    // Nothing is remembered of the mailbox any more (notifications are off:
    // when they come on again, mail from the time between is not new).
    void Forget(const std::string& mailbox);

    // What tells a mailbox across renames and restarts: its login and server.
    static std::string MailboxOf(const TPOPAcc& account);
    // The section of the seen-mail file: an IMAP account's adds its folder,
    // so a POP3 and an IMAP account on one login never share it.
    static std::string SeenKeyOf(const TPOPAcc& account);

    const SeenMail& Seen() const { return seen_; }
    // Why the file could not be written last (empty when it was).
    const std::string& SaveError() const { return saveError_; }

private:
    void Save();

    SeenMail seen_;
    std::string dir_;
    std::string saveError_;
};
