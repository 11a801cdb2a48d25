#include "watcher/core/ViewerMailbox.h"

#include "watcher/core/CheckTexts.h"
#include "watcher/core/ImapCheck.h"
#include "watcher/core/WatcherSession.h"

#include <algorithm>
#include <charconv>
#include <exception>

namespace {

// The message to open first in a session of `count` messages.
int FirstOf(TOrnPOP& pop, const std::optional<FreshMail>& announced, int count)
{
    if (!announced || count == 0)
        return 1;
    const FreshMail& mail = *announced;
    if (!mail.newestUidl.empty() && pop.Connected) {
        try {
            if (const auto ids = pop.UidlList()) {
                const auto at = std::find(ids->begin(), ids->end(), mail.newestUidl);
                return at == ids->end() ? count : int(at - ids->begin()) + 1;
            }
        } catch (const std::exception&) {
        }
        // The listing ended the session: the viewer says so on message 1.
        if (!pop.Connected)
            return 1;
    }
    const std::uint32_t newest = std::min<std::uint32_t>(mail.newest, std::uint32_t(count));
    return newest > 0 ? int(newest) : 1;
}

// Log in, SELECT the folder read-write (the viewer deletes), and take the
// unseen UIDs it will page over: one operation, bounded as the POP3 open is.
MailboxCount OpenImapSession(TOrnIMAP& imap, const std::string& folder, ImapSnapshot& open)
{
    MailConnection::Bound bound(imap);
    std::optional<ImapSnapshot> snap;
    try {
        imap.Connect();
        if (!imap.Failed && imap.Connected && imap.Login() && imap.Select(folder, false))
            snap = TakeSnapshot(imap);
    } catch (const std::exception&) {
        snap.reset();
    }
    if (!snap)
        return {std::nullopt, ReasonOf(imap)};
    open = std::move(*snap);
    return {std::uint32_t(open.unseen.size()), {}};
}

// The announced message's place among the session's UIDs (the last one
// when it is gone), else its number, else 1.
int FirstOfImap(const ImapSnapshot& open, const std::optional<FreshMail>& announced)
{
    const std::vector<std::uint32_t>& uids = open.unseen;
    const int count = ShownCount(std::uint32_t(uids.size()));
    if (!announced || count == 0)
        return 1;
    const FreshMail& mail = *announced;
    const std::string& id = mail.newestUidl;
    const std::size_t dot = id.find('.');
    std::uint32_t validity = 0, uid = 0;
    if (dot != std::string::npos &&
        std::from_chars(id.data(), id.data() + dot, validity).ptr == id.data() + dot &&
        std::from_chars(id.data() + dot + 1, id.data() + id.size(), uid).ptr == id.data() + id.size() &&
        validity == open.uidValidity) {
        const auto at = std::find(uids.begin(), uids.end(), uid);
        return at == uids.end() ? count : int(at - uids.begin()) + 1;
    }
    const std::uint32_t newest = std::min<std::uint32_t>(mail.newest, std::uint32_t(count));
    return newest > 0 ? int(newest) : 1;
}

TOrnIMAP::TPart ImapPart(ViewerMailbox::Part part)
{
    switch (part) {
    case ViewerMailbox::Part::Headers: return TOrnIMAP::TPart::Headers;
    case ViewerMailbox::Part::Lines: return TOrnIMAP::TPart::Lines;
    case ViewerMailbox::Part::Whole: break;
    }
    return TOrnIMAP::TPart::Whole;
}

// A new session in place of the held one, which the client ended: the
// viewer's UIDs name the same messages in it as long as UIDVALIDITY stays.
// Empty (the old one stays held) when it cannot be had.
std::shared_ptr<TOrnIMAP> ReopenImap(MailSessions::Line& line, std::shared_ptr<TOrnIMAP> fresh, const TPOPAcc& account,
                                     std::uint32_t timeoutMs)
{
    if (!MailSessions::UseAccount(*fresh, account))
        return nullptr;
    fresh->TimeOut = timeoutMs;
    MailConnection::Bound bound(*fresh);
    try {
        fresh->Connect();
        if (fresh->Failed || !fresh->Connected || !fresh->Login() || !fresh->Select(account.ImapFolder(), false))
            return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    if (fresh->Selected()->uidValidity != line.heldImapOpen.uidValidity)
        return nullptr;
    line.heldImap = fresh;
    return fresh;
}

// Ends the IMAP session a job of the line left, if any.
void EndHeldImap(MailSessions::Line& line, const std::shared_ptr<const CancelToken>& cancel)
{
    const std::shared_ptr<TOrnIMAP> imap = std::move(line.heldImap);
    line.heldImapOpen = {};
    if (!imap)
        return;
    imap->SocketRef().cancel = cancel;
    // Nobody is left to tell of a failure here.
    imap->OnError = nullptr;
    imap->OnRetrieveProgress = nullptr;
    try {
        if (imap->Connected)
            imap->Logout();
    } catch (const std::exception&) {
    }
}

} // namespace

ViewerMailbox::ViewerMailbox(MailSessions& mail, const TPOPAcc& account, PostBack post, ErrorSink onError)
    : mail_(mail), line_(mail.LineOf(account)), account_(account), post_(std::move(post)),
      onError_(std::move(onError))
{
    // Without a window the results run where they are made.
    if (!post_)
        post_ = [](std::function<void()> result) { result(); };
}

std::string ViewerMailbox::ImapUidl(std::uint32_t uidValidity, std::uint32_t uid)
{
    return std::to_string(uidValidity) + "." + std::to_string(uid);
}

template <class Client>
void ViewerMailbox::Arm(Client& client, const std::shared_ptr<const CancelToken>& cancel, const PostBack& post,
                        const ErrorSink& onError)
{
    client.SocketRef().cancel = cancel;
    client.OnRetrieveProgress = nullptr;
    client.OnError = [post, onError](MailConnection& c, int, const std::string& msg) {
        const std::string status = static_cast<Client&>(c).LastReplyStatus;
        post([onError, status, msg] {
            if (onError)
                onError(status, msg);
        });
    };
}

void ViewerMailbox::Open(std::uint32_t timeoutMs, std::optional<FreshMail> announced,
                         std::function<void(Opened)> done)
{
    if (account_.IsImap()) {
        OpenImap(timeoutMs, std::move(announced), std::move(done));
        return;
    }
    line_->queue.Post([line = line_, pop = mail_.NewClient(), account = account_, post = post_, onError = onError_, timeoutMs,
                       announced = std::move(announced), done = std::move(done)](const auto& cancel) {
        // A session an earlier reading left (its quit was called off) ends
        // before this one starts.
        if (std::shared_ptr<TOrnPOP> old = std::move(line->held)) {
            old->SocketRef().cancel = cancel;
            try {
                old->Quit();
            } catch (const std::exception&) {
            }
        }
        Arm(*pop, cancel, post, onError);
        Opened opened;
        if (MailSessions::UseAccount(*pop, account)) {
            pop->TimeOut = timeoutMs;
            opened.count = OpenAndCount(*pop);
            opened.first = FirstOf(*pop, announced, opened.count.Shown());
        }
        opened.canceled = cancel->Canceled();
        // Held even when it failed: the viewer's fetches then fail on it and
        // say so, as they would on a session lost later.
        line->held = pop;
        post([done, opened] { done(opened); });
    }, own_);
}

void ViewerMailbox::Fetch(int n, Part part, std::uint32_t lines, const TOrnMsg& like,
                          std::function<void(int, long)> progress, std::function<void(Fetched)> done)
{
    auto msg = std::make_shared<TOrnMsg>();
    msg->CharSet = like.CharSet;
    msg->DecodeAttachments = like.DecodeAttachments;
    if (account_.IsImap()) {
        FetchImap(n, part, lines, std::move(msg), std::move(progress), std::move(done));
        return;
    }
    line_->queue.Post([line = line_, post = post_, onError = onError_, n, part, lines, msg,
                       progress = std::move(progress), done = std::move(done)](const auto& cancel) {
        Fetched fetched;
        fetched.msg = msg;
        if (const std::shared_ptr<TOrnPOP> pop = line->held) {
            Arm(*pop, cancel, post, onError);
            if (progress)
                pop->OnRetrieveProgress = [post, progress, raw = msg.get()](MailConnection&, std::uint16_t percent) {
                    const long size = long(raw->Size);
                    post([progress, percent, size] { progress(percent, size); });
                };
            const auto index = std::uint32_t(n);
            try {
                switch (part) {
                case Part::Headers: fetched.ok = pop->RetrieveTop(index, 0, *msg); break;
                case Part::Lines: fetched.ok = pop->RetrieveTop(index, lines, *msg); break;
                case Part::Whole: fetched.ok = pop->Retrieve(index, *msg); break;
                }
                if (fetched.ok)
                    fetched.mark = pop->MarkOf(index).value_or(TOrnPOP::TMessageMark {});
            } catch (const std::exception&) {
                // A session that is gone: a failed fetch like any other.
                fetched.ok = false;
            }
            pop->OnRetrieveProgress = nullptr;
        }
        post([done, fetched] { done(fetched); });
    }, own_);
}

void ViewerMailbox::Delete(int n, std::optional<TOrnPOP::TMessageMark> mark,
                           std::function<void(Deletion, MailboxCount)> done)
{
    if (account_.IsImap()) {
        DeleteImap(n, std::move(mark), std::move(done));
        return;
    }
    line_->queue.Post([line = line_, post = post_, onError = onError_, n, mark = std::move(mark),
                       done = std::move(done)](const auto& cancel) {
        const std::shared_ptr<TOrnPOP> pop = line->held;
        Deletion deletion = Deletion::NotTried;
        MailboxCount count;
        if (pop) {
            Arm(*pop, cancel, post, onError);
            try {
                if (pop->Connected && n > 0) {
                    // A number names a message only within one session: the
                    // message under it is confirmed, in this session, before
                    // it goes.
                    const std::optional<TOrnPOP::TMessageMark> now =
                        mark ? pop->MarkOf(std::uint32_t(n)) : std::nullopt;
                    if (!now || *now != *mark) {
                        count.messages = pop->MailCount();
                        post([done, count] { done(Deletion::Changed, count); });
                        return;
                    }
                    pop->Delete(std::uint32_t(n));
                    deletion = Deletion::Deleted;
                }
                // The server removes the message when the session ends; a
                // new session counts what is left.
                pop->Quit();
            } catch (const std::exception&) {
            }
            count = OpenAndCount(*pop);
        }
        post([done, deletion, count] { done(deletion, count); });
    }, own_);
}

void ViewerMailbox::OpenImap(std::uint32_t timeoutMs, std::optional<FreshMail> announced,
                             std::function<void(Opened)> done)
{
    line_->queue.Post([line = line_, imap = mail_.NewImapClient(), account = account_, post = post_, onError = onError_,
                       timeoutMs, announced = std::move(announced), done = std::move(done)](const auto& cancel) {
        EndHeldImap(*line, cancel);
        Arm(*imap, cancel, post, onError);
        Opened opened;
        ImapSnapshot open;
        if (MailSessions::UseAccount(*imap, account)) {
            imap->TimeOut = timeoutMs;
            opened.count = OpenImapSession(*imap, account.ImapFolder(), open);
            opened.first = FirstOfImap(open, announced);
        }
        opened.canceled = cancel->Canceled();
        // Held even when it failed, as the POP3 session is.
        line->heldImap = imap;
        line->heldImapOpen = std::move(open);
        post([done, opened] { done(opened); });
    }, own_);
}

void ViewerMailbox::FetchImap(int n, Part part, std::uint32_t lines, std::shared_ptr<TOrnMsg> msg,
                              std::function<void(int, long)> progress, std::function<void(Fetched)> done)
{
    line_->queue.Post([line = line_, fresh = mail_.NewImapClient(), account = account_, post = post_, onError = onError_,
                       n, part, lines, msg = std::move(msg), progress = std::move(progress),
                       done = std::move(done)](const auto& cancel) {
        Fetched fetched;
        fetched.msg = msg;
        const std::shared_ptr<TOrnIMAP> imap = line->heldImap;
        const std::vector<std::uint32_t>& uids = line->heldImapOpen.unseen;
        if (imap && n >= 1 && std::size_t(n) <= uids.size()) {
            Arm(*imap, cancel, post, onError);
            if (progress)
                imap->OnRetrieveProgress = [post, progress, raw = msg.get()](MailConnection&, std::uint16_t percent) {
                    const long size = long(raw->Size);
                    post([progress, percent, size] { progress(percent, size); });
                };
            const std::uint32_t uid = uids[std::size_t(n) - 1];
            const std::uint32_t validity = line->heldImapOpen.uidValidity;
            try {
                fetched.ok = imap->Fetch(uid, ImapPart(part), lines, *msg);
            } catch (const std::exception&) {
                fetched.ok = false;
            }
            if (fetched.ok)
                fetched.mark.Uidl = ImapUidl(validity, uid);
            imap->OnRetrieveProgress = nullptr;
            // The server answered without the message, and the client ended
            // the session on it. A new session, which sees the folder as it
            // is now, tells a message another client removed from one that
            // failed to come; the pages after it go on in that session.
            if (!fetched.ok && !imap->Connected && imap->LastFailure().lost == 0 && !cancel->Canceled()) {
                Arm(*fresh, cancel, post, onError);
                if (const std::shared_ptr<TOrnIMAP> again = ReopenImap(*line, fresh, account, imap->TimeOut)) {
                    const std::optional<bool> there = again->Exists(uid);
                    fetched.gone = there && !*there;
                }
            }
        }
        post([done, fetched] { done(fetched); });
    }, own_);
}

void ViewerMailbox::DeleteImap(int n, std::optional<TOrnPOP::TMessageMark> mark,
                               std::function<void(Deletion, MailboxCount)> done)
{
    line_->queue.Post([line = line_, fresh = mail_.NewImapClient(), account = account_, post = post_, onError = onError_,
                       n, mark = std::move(mark), done = std::move(done)](const auto& cancel) {
        const std::shared_ptr<TOrnIMAP> imap = line->heldImap;
        std::vector<std::uint32_t>& uids = line->heldImapOpen.unseen;
        Deletion deletion = Deletion::NotTried;
        MailboxCount count;
        if (imap) {
            Arm(*imap, cancel, post, onError);
            try {
                if (imap->Connected && n >= 1 && std::size_t(n) <= uids.size()) {
                    const std::uint32_t uid = uids[std::size_t(n) - 1];
                    bool same = mark && mark->Uidl == ImapUidl(line->heldImapOpen.uidValidity, uid);
                    // The UID is confirmed in the folder before it goes: one
                    // that another session removed is nothing to delete. The
                    // session may not have been told of such a removal yet
                    // (a server tells at its own moments, and answers for the
                    // message until it has): SELECT again shows the folder as
                    // it is now.
                    if (same) {
                        const auto now = imap->Select(account.ImapFolder(), false);
                        same = !now || now->uidValidity == line->heldImapOpen.uidValidity;
                    }
                    const std::optional<bool> there = same && imap->Connected ? imap->Exists(uid) : std::nullopt;
                    if (!same || (there && !*there)) {
                        if (there && !*there)
                            uids.erase(uids.begin() + (n - 1));
                        count.messages = std::uint32_t(uids.size());
                        post([done, count] { done(Deletion::Changed, count); });
                        return;
                    }
                    if (there) {
                        const std::optional<std::string> trash = imap->TrashFolder();
                        // A listing that failed is not "no Trash": expunging
                        // then would destroy what the user meant to keep.
                        if (imap->Connected && imap->Remove(uid, trash)) {
                            uids.erase(uids.begin() + (n - 1));
                            deletion = Deletion::Deleted;
                        }
                    }
                }
            } catch (const std::exception&) {
            }
            if (imap->Connected) {
                count.messages = std::uint32_t(uids.size());
                post([done, deletion, count] { done(deletion, count); });
                return;
            }
        }
        // The session is gone: a new one counts what is left, as a POP3
        // delete does.
        const std::uint32_t timeout = imap ? imap->TimeOut : 0;
        EndHeldImap(*line, cancel);
        Arm(*fresh, cancel, post, onError);
        ImapSnapshot open;
        if (MailSessions::UseAccount(*fresh, account)) {
            if (timeout)
                fresh->TimeOut = timeout;
            count = OpenImapSession(*fresh, account.ImapFolder(), open);
        }
        line->heldImap = fresh;
        line->heldImapOpen = std::move(open);
        post([done, deletion, count] { done(deletion, count); });
    }, own_);
}

void ViewerMailbox::Quit()
{
    line_->queue.Post([line = line_](const auto& cancel) {
        EndHeldImap(*line, cancel);
        const std::shared_ptr<TOrnPOP> pop = std::move(line->held);
        if (!pop)
            return;
        pop->SocketRef().cancel = cancel;
        // Nobody is left to tell of a failure here.
        pop->OnError = nullptr;
        pop->OnRetrieveProgress = nullptr;
        try {
            pop->Quit();
        } catch (const std::exception&) {
        }
    }, own_);
}

void ViewerMailbox::Cancel()
{
    // Only this viewer's work: a check queued behind it on the line runs.
    own_->Cancel();
    own_ = std::make_shared<CancelToken>();
}

void ViewerMailbox::ShowError(WatcherSession& session, const std::string& status, const std::string& msg)
{
    session.Cycle().POPError(status, msg);
}
