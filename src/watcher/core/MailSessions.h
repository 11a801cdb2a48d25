#pragma once

#include "mail/OrnIMAP.h"
#include "mail/OrnPOP3.h"
#include "mail/WorkQueue.h"
#include "watcher/core/ImapSnapshot.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct TPOPAcc;

// Where the mail work of the whole run happens: one queue per mailbox
// (login and server, as NewMailTracker::MailboxOf names it), so that a
// connection to a mailbox has one owner at a time. The check, the viewer and
// the commands all reach a mailbox through its line: a check posted while
// the viewer holds the mailbox's session runs after the viewer's waiting
// work and reads that session's count instead of logging in under it.
//
// Jobs run on the lines' threads and hand their results back through Post()
// to the window thread, where every state the windows show is changed.
class MailSessions {
public:
    // One mailbox's line: its queue, and the POP3 or IMAP session a job
    // left open for the jobs after it (the viewer's). `held`, `heldImap`
    // and `heldImapOpen` are touched only by jobs of this line's queue, one
    // at a time.
    struct Line {
        explicit Line(bool runInline) : queue(runInline) {}
        WorkQueue queue;
        std::shared_ptr<TOrnPOP> held;
        std::shared_ptr<TOrnIMAP> heldImap;
        // What the viewer's IMAP session pages over, less what it deleted:
        // a check folded into that session counts this.
        ImapSnapshot heldImapOpen;
    };

    // `post`: how a result reaches the window thread. Without one, jobs run
    // inline where they are posted and results where they are made (the
    // commands without a window, the rules' step-by-step tests).
    explicit MailSessions(PostBack post = {});
    // Calls off what still runs (see CancelAll).
    ~MailSessions();
    MailSessions(const MailSessions&) = delete;
    MailSessions& operator=(const MailSessions&) = delete;

    std::shared_ptr<Line> LineOf(const std::string& mailbox);
    std::shared_ptr<Line> LineOf(const TPOPAcc& account);

    // A POP3 client as the program sets them up; the tests hand in
    // scripted ones.
    std::function<std::shared_ptr<TOrnPOP>()> MakeClient;
    std::shared_ptr<TOrnPOP> NewClient() const;
    // Server, login, port, pin and security of `account` on `pop`; false
    // (nothing else set) when the security setting is none of the known
    // ones, which must never fall back to plain text.
    static bool UseAccount(TOrnPOP& pop, const TPOPAcc& account);

    // The same for IMAP clients. The port defaults to 993 with security
    // tls, else 143.
    std::function<std::shared_ptr<TOrnIMAP>()> MakeImapClient;
    std::shared_ptr<TOrnIMAP> NewImapClient() const;
    static bool UseAccount(TOrnIMAP& imap, const TPOPAcc& account);

    const PostBack& Post() const { return post_; }
    bool Inline() const { return !post_; }

    // The program ends: every running job is called off (its waits end at
    // once) and every waiting one dropped; each line waits at most
    // WorkQueue::kStopWait for its job as it goes.
    void CancelAll();
    // Until no line has work, at most `limit`; false on time-out. For
    // commands and tests that need the results before they go on.
    bool WaitIdle(std::chrono::milliseconds limit) const;

private:
    PostBack post_;
    std::map<std::string, std::shared_ptr<Line>> lines_;
};
