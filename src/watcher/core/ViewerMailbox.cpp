#include "watcher/core/ViewerMailbox.h"

#include "watcher/core/CheckTexts.h"
#include "watcher/core/WatcherSession.h"

#include <algorithm>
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

} // namespace

ViewerMailbox::ViewerMailbox(MailSessions& mail, const TPOPAcc& account, PostBack post, ErrorSink onError)
    : mail_(mail), line_(mail.LineOf(account)), account_(account), post_(std::move(post)),
      onError_(std::move(onError))
{
    // Without a window the results run where they are made.
    if (!post_)
        post_ = [](std::function<void()> result) { result(); };
}

void ViewerMailbox::Arm(TOrnPOP& pop, const std::shared_ptr<const CancelToken>& cancel, const PostBack& post,
                        const ErrorSink& onError)
{
    pop.SocketRef().cancel = cancel;
    pop.OnRetrieveProgress = nullptr;
    pop.OnError = [post, onError](MailConnection& c, int, const std::string& msg) {
        const std::string status = static_cast<TOrnPOP&>(c).LastReplyStatus;
        post([onError, status, msg] {
            if (onError)
                onError(status, msg);
        });
    };
}

void ViewerMailbox::Open(std::uint32_t timeoutMs, std::optional<FreshMail> announced,
                         std::function<void(Opened)> done)
{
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

void ViewerMailbox::Quit()
{
    line_->queue.Post([line = line_](const auto& cancel) {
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
