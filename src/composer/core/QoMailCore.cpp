#include "composer/core/QoMailCore.h"

#include "config/AddressBook.h"
#include "config/TPOPAcc.h"
#include "mail/ReplyThread.h"
#include "mail/TextCharSet.h"
#include "text/AsciiText.h"
#include "watcher/core/DisplayText.h"
#include "watcher/core/FailureReason.h"
#include "watcher/core/DisplayText.h"
#include "composer/core/QoMailTexts.h"
#include "composer/core/SmtpSetup.h"
#include "mail/OrnSMTP.h"
#include "watcher/core/WatcherSession.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

namespace {

// Keys that move or delete rather than type: no completion after them.
bool IsEditingKey(int key)
{
    switch (key) {
    case 8: case 9: case 16: case 35: case 36: case 37: case 38: case 39: case 40: case 46:
        return true;
    default:
        return false;
    }
}

constexpr int kEscape = 27;
// Height the window takes after a send.
constexpr int kHeightAfterSend = 460;

}  // namespace

namespace {

PostBack PosterOf(WatcherSession& session, const PostBack& post)
{
    return post ? post : session.Mail().Post();
}

}  // namespace

QoMailCore::QoMailCore(WatcherSession& session, ComposeMode mode, QoMailHost& host, PostBack post)
    : session_(session), mode_(std::move(mode)), host_(host), addressBook_(ReadAddressBook(session.ConfigDir())),
      gate_(PosterOf(session, post)), queue_(!post && session.Mail().Inline())
{
}

QoMailCore::~QoMailCore() = default;

const TPOPAcc* QoMailCore::Sender() const
{
    const auto& accounts = session_.Lists().AccountList;
    return senderIndex_ >= 0 && senderIndex_ < accounts.Count() ? accounts.ObjectAt(senderIndex_) : nullptr;
}

const TOrnMsg* QoMailCore::Answered() const
{
    return mode_.kind == ComposeMode::Kind::Reply ? mode_.answered : nullptr;
}

void QoMailCore::Render() { host_.Render(form_); }

void QoMailCore::FormShow()
{
    senderIndex_ = mode_.sender != WatcherState::NoAccount ? mode_.sender : int(session_.Config().DefaultAccount);
    form_.Caption = QoMailTexts::CaptionNew;
    form_.FromD.clear();
    const auto& accounts = session_.Lists().AccountList;
    for (int i = 0; i < accounts.Count(); ++i) {
        const TPOPAcc* acc = accounts.ObjectAt(i);
        form_.FromD.push_back(QoMailTexts::SenderEntry(acc ? acc->auth_addr : std::string(),
                                                       acc ? acc->acc_name : accounts.NameAt(i)));
    }
    if (!Sender())
        senderIndex_ = -1;
    form_.FromIndex = senderIndex_;
    // Handed-over files join the list once, not again with a new sender.
    for (const std::string& file : mode_.files) {
        if (file.empty())
            continue;
        form_.AttLst.push_back(file);
        form_.AttIndex = int(form_.AttLst.size()) - 1;
    }
    PrepareMessage();
    opened_ = TypedNow();
}

QoMailCore::Typed QoMailCore::TypedNow() const
{
    return {form_.MailTo, form_.MailCC, form_.MailBCC, form_.MailSubj, form_.AttLst, host_.BodyLines()};
}

bool QoMailCore::AsksBeforeClose() const
{
    return !closed_ && TypedNow() != opened_;
}

void QoMailCore::PrepareMessage()
{
    using namespace QoMailTexts;
    session_.Host().PaintStatus(NewMail);
    const TOrnMsg* answered = Answered();
    form_.MailTo.clear();
    form_.MailSubj.clear();
    form_.BtStop = false;
    form_.AddAttach = true;
    form_.DelAttach = !form_.AttLst.empty();
    if (answered)
        form_.MailTo = answered->From;
    form_.MailCC.clear();
    form_.MailBCC.clear();

    const TPOPAcc* sender = Sender();
    if (sender && sender->isign && !sender->auth_sign.empty()) {
        std::ifstream in(sender->auth_sign, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (in && std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(std::move(line));
        }
        if (!lines.empty())
            host_.AppendBody(lines);
    }
    if (answered && session_.Config().sendorg) {
        const std::string subject = DisplayText::SubjectText(*answered);
        if (!subject.empty())
            form_.MailSubj = ReplyPrefix + subject;
        host_.AppendBody(QuoteLines(*answered));
    }
    if (!sender)
        form_.Caption = form_.FromD.empty() ? CaptionNoAccount : CaptionChooseSender;
    MailToChange();
    host_.StartEditing();
}

std::vector<std::string> QoMailCore::QuoteLines(const TOrnMsg& mesg) const
{
    using namespace QoMailTexts;
    std::vector<std::string> out{""};
    if (!mesg.From.empty())
        out.push_back(QuoteHeader);
    // The text in the charsets its parts declared, as the viewer showed it.
    const auto& runs = mesg.TextCharSets;
    std::size_t run = 0;
    auto decoder = std::make_unique<DisplayText::LineDecoder>("");
    for (std::size_t i = 0; i < mesg.Text.size(); ++i) {
        const std::string_view line = mesg.Text[i];
        if (line.find(HtmlMarker) != std::string::npos)
            break;
        if (run < runs.size() && runs[run].FirstLine <= i) {
            std::string charset;
            while (run < runs.size() && runs[run].FirstLine <= i)
                charset = runs[run++].CharSet;
            decoder = std::make_unique<DisplayText::LineDecoder>(charset);
        }
        out.push_back(QuotePrefix + decoder->ToUtf8(line));
    }
    return out;
}

void QoMailCore::FromDChange(int index)
{
    if (sending_)
        return;
    senderIndex_ = index;
    form_.FromIndex = index;
    if (Sender())
        form_.Caption = QoMailTexts::CaptionNew;
    PrepareMessage();
}

void QoMailCore::MailToChange()
{
    form_.BtSend = !form_.MailTo.empty() && Sender() && !sending_;
    Render();
}

std::optional<QoMailCore::Completion> QoMailCore::CompleteAddress(int field, int key)
{
    std::string* text = field == 0 ? &form_.MailTo : field == 1 ? &form_.MailCC : &form_.MailBCC;
    if (IsEditingKey(key))
        return std::nullopt;
    if (key == kEscape) {
        text->clear();
        if (field == 0)
            MailToChange();
        return Completion{};
    }
    const std::string typed = ascii::Lower(*text);
    for (const std::string& line : addressBook_) {
        if (line.size() < typed.size() || ascii::Lower(std::string_view(line).substr(0, typed.size())) != typed)
            continue;
        Completion c{line, text->size()};
        *text = line;
        if (field == 0)
            MailToChange();
        return c;
    }
    return std::nullopt;
}

// ----------------------------------------------------------------- send

// One send, shared by the window's thread and the job. Stop and the end of
// the data are decided against each other under the lock: whichever comes
// first holds, so a stopped send never ends its data, and a send whose data
// went out in full is never shown as stopped.
struct QoMailCore::SendRun {
    explicit SendRun(std::unique_ptr<Socket> socket) : smtp(std::move(socket)) {}
    TOrnSMTP smtp;
    TOrnMsg out;

    // Window thread: false when the data had already gone out.
    bool Stop()
    {
        std::lock_guard lock(mutex);
        if (committed)
            return false;
        stopped = true;
        return true;
    }
    // The job, once the data has gone out: false when stopped before.
    bool Commit()
    {
        std::lock_guard lock(mutex);
        committed = committed || !stopped;
        return committed;
    }
    bool Stopped()
    {
        std::lock_guard lock(mutex);
        return stopped;
    }

private:
    std::mutex mutex;
    bool stopped = false;
    bool committed = false;
};

bool QoMailCore::FillOut(TOrnMsg& out, std::string& why)
{
    const TPOPAcc& sender = *Sender();
    out.StreamAttachments = true;
    for (const std::string& path : form_.AttLst) {
        // Checked now so that a file gone since it was listed stops the
        // send with its name before anything reaches the server.
        if (std::string problem = AttachmentProblem(path); !problem.empty()) {
            why = problem;
            return false;
        }
        out.AttachedFiles.Add(path);
    }
    out.TextEncoding = teBase64;
    out.From = sender.auth_addr;
    out.UserName = sender.auth_name;
    out.Subject = form_.MailSubj;
    out.Text = host_.BodyLines();
    out.SendTo = form_.MailTo;
    out.CC = form_.MailCC;
    out.BCC = form_.MailBCC;
    out.CharSet = CharSetOfText(out.Subject, out.Text);
    // A reply is filed under the thread of the message answered, so the
    // recipient's program shows them together.
    TReplyIds ids;
    if (const TOrnMsg* answered = Answered())
        ids = ReplyIds(answered->MessageId, answered->InReplyTo, answered->References);
    out.InReplyTo = std::move(ids.InReplyTo);
    out.References = std::move(ids.References);
    return true;
}

void QoMailCore::SendFailed(const std::string& why)
{
    form_.BtStop = false;
    form_.DelAttach = !form_.AttLst.empty();
    form_.Caption = QoMailTexts::CaptionError;
    form_.Failure = QoMailTexts::SendFailed(why.empty() ? lastError_ : why);
    sending_ = false;
    MailToChange();
    if (!why.empty()) {
        lastError_ = why;
        session_.Host().PaintStatus(QoMailTexts::Error(why));
    }
}

void QoMailCore::BtSendClick()
{
    using namespace QoMailTexts;
    if (form_.MailTo.empty() || sending_ || !Sender())
        return;
    sending_ = true;
    lastError_.clear();
    form_.Failure.clear();
    form_.BtStop = true;
    form_.BtSend = false;
    Render();

    auto run = std::make_shared<SendRun>(MakeSocket ? MakeSocket() : nullptr);
    std::string why;
    if (!FillOut(run->out, why))
        return SendFailed(why);
    why = SetUpSmtp(run->smtp, session_.Config(), *Sender());
    if (!why.empty())
        return SendFailed(why);
    run->smtp.SendProgressStep = 1;
    form_.Caption = CaptionCheck;
    Render();
    run_ = run;
    queue_.Post([this, run, post = gate_.Poster()](const std::shared_ptr<const CancelToken>& cancel) {
        RunSend(run, post, cancel);
    });
}

namespace {

// Ends the session; a connection that breaks on the way has nothing left
// to lose: the message went or it did not before this.
void QuitQuietly(TOrnSMTP& smtp)
{
    try {
        smtp.Quit();
    } catch (const std::exception&) {
    }
}

}  // namespace

// Touches nothing of the composer but through `post`: the events run on the
// window's thread, and only while the composer lives.
void QoMailCore::RunSend(const std::shared_ptr<SendRun>& run, const PostBack& post,
                         const std::shared_ptr<const CancelToken>& cancel)
{
    TOrnSMTP& smtp = run->smtp;
    smtp.SocketRef().cancel = cancel;
    // The client's handlers hold the run: they go with the job, or the run
    // would hold itself.
    struct DropHandlers {
        TOrnSMTP& smtp;
        ~DropHandlers()
        {
            smtp.OnSendProgress = nullptr;
            smtp.OnError = nullptr;
            smtp.OnAfterSend = nullptr;
        }
    } dropHandlers{smtp};
    smtp.OnSendProgress = [this, run, post](MailConnection& c, std::uint16_t percent) {
        // 100: the data is out, and Stop cannot keep it back any more.
        // Before that a stop ends the data here, unfinished.
        if (percent >= 100 ? !run->Commit() : run->Stopped())
            c.Canceled = true;
        post([this, run, percent] { QMailSendProgress(run, percent); });
    };
    smtp.OnError = [this, run, post](MailConnection&, int, const std::string& text) {
        post([this, run, text] { QMailError(run, text); });
    };
    SendEnd end;
    smtp.OnAfterSend = [&end, &smtp](MailConnection&) {
        end.afterSend = true;
        end.failed = smtp.Failed;
        if (smtp.Failed)
            end.reason = ReasonOf(smtp).WithDetail();
    };

    // Connect, send and quit are one operation, bounded as a check is.
    MailConnection::Bound bound(smtp);
    std::string lost;
    try {
        smtp.Connect();
    } catch (const std::exception& e) {
        // The connection broke while a reply was awaited (or a stop ended
        // the wait).
        smtp.Failed = true;
        lost = e.what();
    }
    if (run->Stopped()) {
        // Stopped while the connection opened: nothing is sent.
        smtp.Abort();
        QuitQuietly(smtp);
        return;
    }
    if (smtp.Failed) {
        std::string reason = ReasonOf(smtp).WithDetail();
        if (!lost.empty() && ReasonOf(smtp).detail.empty())
            reason = lost;
        QuitQuietly(smtp);
        post([this, run, reason] { QMailConnectFailed(run, reason); });
        return;
    }
    post([this, run] { QMailConnected(run); });
    bool threw = false;
    try {
        smtp.Send(run->out);
    } catch (const std::exception& e) {
        // Misuse or an attachment that vanished: nothing went out.
        threw = true;
        end.thrown = e.what();
    }
    // The end is told once the session is closed, so the window that closes
    // on it does not call off the QUIT.
    QuitQuietly(smtp);
    post([this, run, end, threw] {
        if (threw && run == run_) {
            run_.reset();
            SendFailed(end.thrown);
            if (!closed_)
                host_.SetHeight(kHeightAfterSend);
            return;
        }
        QMailSendEnded(run, end);
    });
}

const TOrnMsg* QoMailCore::LastSent() const { return lastSent_ ? &lastSent_->out : nullptr; }

void QoMailCore::RememberAddress()
{
    std::vector<std::string> book = ReadAddressBook(session_.ConfigDir());
    const std::string address = ascii::Trim(form_.MailTo);
    if (address.empty() || AddressBookContains(book, address))
        return;
    if (AppendToAddressBook(session_.ConfigDir(), address))
        addressBook_.push_back(address);
}

void QoMailCore::QMailSendProgress(const std::shared_ptr<SendRun>& run, int percent)
{
    using namespace QoMailTexts;
    if (run != run_)
        return;
    const int p = std::min(percent, 100);
    session_.Host().PaintStatus(Progress(p));
    form_.Caption = CaptionSending(p);
    Render();
}

void QoMailCore::QMailError(const std::shared_ptr<SendRun>& run, const std::string& text)
{
    // A stop ends the transfer on purpose; the reply text of that moment
    // says nothing.
    if (run != run_)
        return;
    lastError_ = text.empty() ? "SMTP error" : text;
    // The client's text (the server's reply) as it stands, like the
    // watcher's own POP3 errors.
    session_.Host().PaintStatus(lastError_);
}

void QoMailCore::QMailConnected(const std::shared_ptr<SendRun>& run)
{
    if (run == run_)
        session_.Host().PaintStatus(QoMailTexts::Sending);
}

void QoMailCore::QMailConnectFailed(const std::shared_ptr<SendRun>& run, const std::string& reason)
{
    if (run != run_)
        return;
    run_.reset();
    // A refused connection raises no error event: its reason goes on the
    // main line too.
    const bool reported = !lastError_.empty();
    lastError_ = reason;
    SendFailed(reported ? std::string() : lastError_);
}

void QoMailCore::QMailSendEnded(const std::shared_ptr<SendRun>& run, const SendEnd& end)
{
    if (run != run_)
        return;
    run_.reset();
    if (end.afterSend && end.failed) {
        // Some recipient list was refused or the connection broke: the
        // window stays with its content, so nothing looks sent that was not.
        form_.BtStop = false;
        form_.DelAttach = !form_.AttLst.empty();
        form_.Caption = QoMailTexts::CaptionError;
        form_.Failure = QoMailTexts::SendFailed(end.reason);
        sending_ = false;
        MailToChange();
        session_.Host().PaintStatus(lastError_);
    } else if (end.afterSend) {
        lastSent_ = run;
        RememberAddress();
        session_.Host().PaintStatus(session_.State().Line.StatusText);
        sending_ = false;
        const bool wasClosed = closed_;
        closed_ = true;
        session_.Cycle().StartTimers();
        if (!wasClosed)
            host_.CloseWindow();
    }
    sending_ = false;
    if (!closed_)
        host_.SetHeight(kHeightAfterSend);
}

void QoMailCore::BtStopClick()
{
    using namespace QoMailTexts;
    if (run_) {
        // All the data went out: the server has the message, and the send
        // ends as sent.
        if (!run_->Stop())
            return;
        run_.reset();
        queue_.Cancel();
    }
    sending_ = false;
    form_.BtSend = !form_.MailTo.empty() && Sender();
    form_.BtStop = false;
    form_.DelAttach = !form_.AttLst.empty();
    form_.Caption = CaptionCanceled;
    Render();
    session_.Host().PaintStatus(Canceled);
}

// ----------------------------------------------------------- attachments

void QoMailCore::AddAttachment(const std::string& path)
{
    if (path.empty())
        return;
    form_.AttLst.push_back(path);
    form_.AttIndex = int(form_.AttLst.size()) - 1;
    form_.DelAttach = !sending_;
    Render();
}

void QoMailCore::DelAttachClick()
{
    if (sending_ || form_.AttLst.empty() || form_.AttIndex < 0 || form_.AttIndex >= int(form_.AttLst.size()))
        return;
    form_.AttLst.erase(form_.AttLst.begin() + form_.AttIndex);
    form_.AttIndex = form_.AttLst.empty() ? -1 : int(form_.AttLst.size()) - 1;
    form_.DelAttach = !form_.AttLst.empty();
    Render();
}

void QoMailCore::DragFromShell1ShellDragDrop(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        session_.Host().PaintStatus(QoMailTexts::NotAFile(path));
        return;
    }
    AddAttachment(path);
}

void QoMailCore::FormClose()
{
    if (sending_)
        BtStopClick();
    closed_ = true;
    session_.Host().PaintStatus(session_.State().Line.StatusText);
    session_.Cycle().StartTimers();
}
