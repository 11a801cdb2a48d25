#pragma once

#include "config/TPOPAcc.h"
#include "mail/OrnIMAP.h"
#include "mail/OrnMsg.h"
#include "mail/OrnPOP3.h"
#include "watcher/core/MailSessions.h"
#include "watcher/core/MailboxCount.h"
#include "watcher/core/NewMailTracker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class WatcherSession;

// The viewer's POP3 or IMAP session, as jobs on its mailbox's line: the
// session the opening job logs in stays in the line's `held` (`heldImap`)
// for the fetches and the delete after it, until a quit ends it. Only jobs of that line touch the
// client, one at a time, so a check of the same mailbox queued meanwhile
// runs after them and finds the session instead of logging in under it.
//
// Every call is made on the window thread and returns at once; each result
// is handed to `post` (a gate's poster: nothing arrives once its owner is
// gone). The client's error event and the retrieve progress come back the
// same way, in the order they happened, before the job's own result.
//
// Over IMAP the viewer reads the messages that were unseen when the session
// opened (the ones the counter counts), in UID order: message n is the n-th
// of those UIDs for the whole session, whatever other sessions do to the
// folder meanwhile. Headers and first lines leave \Seen as it was; a whole
// message read marks it seen, as any mail client opening it would.
class ViewerMailbox {
public:
    // The client's error event: the status line of the reply that failed
    // and the error's text.
    using ErrorSink = std::function<void(const std::string& status, const std::string& msg)>;

    ViewerMailbox(MailSessions& mail, const TPOPAcc& account, PostBack post, ErrorSink onError);

    struct Opened {
        MailboxCount count;
        // The message to show first: the announced one found again by its
        // id (the last one when it is gone), else its number, else 1.
        int first = 1;
        // The line's work was called off (the program ends): there is
        // nothing to read.
        bool canceled = false;
    };
    // Logs in and counts; `announced`: the notification's newest message.
    void Open(std::uint32_t timeoutMs, std::optional<FreshMail> announced, std::function<void(Opened)> done);

    enum class Part { Headers, Lines, Whole };
    struct Fetched {
        bool ok = false;
        std::shared_ptr<TOrnMsg> msg;
        // What tells the message from any other later given number n: taken
        // right after it came, in the same session.
        TOrnPOP::TMessageMark mark;
        // Not there any more (over IMAP another session removed it): the
        // number holds nothing for the rest of the session.
        bool gone = false;
    };
    // Message n: its header block (Headers), its header and `lines` lines
    // (Lines), or all of it (Whole), parsed into a message set up as
    // `like` (charset, attachments decoded or not). `progress`: percent and
    // size while a Whole retrieve runs.
    void Fetch(int n, Part part, std::uint32_t lines, const TOrnMsg& like,
               std::function<void(int percent, long size)> progress, std::function<void(Fetched)> done);

    enum class Deletion { Deleted, Changed, NotTried };
    // Deletes message n if it still carries `mark` (nothing shown: no
    // mark, never deleted), ends the session so the server removes it, and
    // opens a new one to count what is left. Changed: n now holds another
    // message, nothing was deleted and the session stays as it was.
    // NotTried: there was no session to delete in (a new one is counted).
    // Over IMAP the message goes to the folder the server names \Trash, or
    // is expunged alone where there is none; the session stays, and what is
    // left of its messages is the count. Changed there: the UID is gone.
    void Delete(int n, std::optional<TOrnPOP::TMessageMark> mark,
                std::function<void(Deletion, MailboxCount)> done);

    // Ends the session (after the line's waiting jobs); no result.
    void Quit();
    // Calls off this viewer's running and waiting jobs (they end at once,
    // their results go nowhere once the gate has closed); other work on the
    // line (a check queued behind) runs as it would.
    void Cancel();

    // The client's error event as the main status line shows it.
    static void ShowError(WatcherSession& session, const std::string& status, const std::string& msg);

    // What tells an IMAP message from any other: "<uidvalidity>.<uid>",
    // its mark's Uidl and the new-mail notification's newest id.
    static std::string ImapUidl(std::uint32_t uidValidity, std::uint32_t uid);

private:
    // The client's events, bound to this call's results, on the job's
    // thread; the token ends its waits.
    template <class Client>
    static void Arm(Client& client, const std::shared_ptr<const CancelToken>& cancel, const PostBack& post,
                    const ErrorSink& onError);

    void OpenImap(std::uint32_t timeoutMs, std::optional<FreshMail> announced, std::function<void(Opened)> done);
    void FetchImap(int n, Part part, std::uint32_t lines, std::shared_ptr<TOrnMsg> msg,
                   std::function<void(int, long)> progress, std::function<void(Fetched)> done);
    void DeleteImap(int n, std::optional<TOrnPOP::TMessageMark> mark,
                    std::function<void(Deletion, MailboxCount)> done);

    MailSessions& mail_;
    std::shared_ptr<MailSessions::Line> line_;
    TPOPAcc account_;
    PostBack post_;
    ErrorSink onError_;
    // The token of this viewer's jobs: Cancel calls off these, no others.
    std::shared_ptr<CancelToken> own_ = std::make_shared<CancelToken>();
};
