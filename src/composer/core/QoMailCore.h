#pragma once

#include "mail/OrnMsg.h"
#include "mail/Socket.h"
#include "mail/WorkQueue.h"
#include "watcher/core/WindowModes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WatcherSession;
struct TPOPAcc;

// The composer's controls as its rules leave them; the window shows this
// and writes the edit fields back as the user types.
struct QoMailForm {
    std::vector<std::string> FromD;   // one entry per account
    int FromIndex = -1;               // -1: no sender chosen
    std::string MailTo, MailCC, MailBCC, MailSubj;
    std::vector<std::string> AttLst;  // attachment paths
    int AttIndex = -1;
    bool BtSend = false, BtStop = false, AddAttach = true, DelAttach = false;
    std::string Caption;
    // Why the last send failed, in words, for the window itself; empty
    // while none did.
    std::string Failure;
};

// What the composer's rules need from its window.
class QoMailHost {
public:
    virtual ~QoMailHost() = default;
    // Shows the form: texts, lists, enabled states, caption.
    virtual void Render(const QoMailForm& form) = 0;
    // Adds lines (bytes: UTF-8, or Big5 from an older signature file) to
    // the end of the message text.
    virtual void AppendBody(const std::vector<std::string>& lines) = 0;
    // The message text as UTF-8 lines.
    virtual std::vector<std::string> BodyLines() const = 0;
    // Caret to the start of the text, no selection, focus on MailTo.
    virtual void StartEditing() = 0;
    virtual void SetHeight(int height) = 0;
    virtual void CloseWindow() = 0;
};

// The mail composer's rules: the sender list, a new message or a reply
// (quote, subject, signature), address completion over QoAddr.ini, the
// attachment list, and the send through the SMTP client set up as every
// sender of the program is, with its captions and status texts. Its mode
// says what it writes; a reply's message is only read: the message sent is
// the composer's own.
//
// A send is one job on the composer's own queue: the connection, the
// dialogue and the data run on the queue's thread with copies of the
// message and the settings, and every event of the client comes back
// through the session's poster, in order, to change the form here. Stop
// (and closing the window) abandons the send: its socket waits end at once,
// its data never ends, and nothing it still reports is shown. Once the
// data has gone out in full (progress 100) Stop no longer applies: what the
// server has taken cannot be called back, so the send completes as any
// other and the window closes.
class QoMailCore {
public:
    // `post`: how the send's events reach the window's thread; empty: the
    // session's. With neither the send runs inline, inside BtSendClick.
    QoMailCore(WatcherSession& session, ComposeMode mode, QoMailHost& host, PostBack post = {});
    ~QoMailCore();
    QoMailCore(const QoMailCore&) = delete;
    QoMailCore& operator=(const QoMailCore&) = delete;

    QoMailForm& Form() { return form_; }
    int SenderIndex() const { return senderIndex_; }
    bool Sending() const { return sending_; }
    // Tests hand in scripted sockets; empty: the platform's socket.
    std::function<std::unique_ptr<Socket>()> MakeSocket;
    // The message of the last send that went out, as written (benchmarks
    // compare it with other senders); none before.
    const TOrnMsg* LastSent() const;

    void FormShow();
    void PrepareMessage();
    void FromDChange(int index);
    void MailToChange();

    // Key codes of the released key (Windows virtual keys: 8 Backspace, 9
    // Tab, 16 Shift, 27 Escape, 35 End, 36 Home, 37-40 arrows, 46 Delete;
    // anything else for a typed key). `field`: 0 MailTo, 1 MailCC, 2
    // MailBCC. The field's new text, and how many of its bytes the user
    // typed (the rest is the proposal, selected); nothing when the field
    // stays as it is.
    struct Completion {
        std::string text;
        std::size_t typed = 0;
    };
    std::optional<Completion> CompleteAddress(int field, int key);

    void BtSendClick();
    void BtStopClick();
    // A path chosen in the file dialog, handed over, or dropped.
    void AddAttachment(const std::string& path);
    void DelAttachClick();
    // A dropped item: only an existing file becomes an attachment.
    void DragFromShell1ShellDragDrop(const std::string& path);
    // The window closes (any way): a running send stops first.
    void FormClose();
    // Closing without sending would throw away what the user typed or
    // attached since the window opened (not what it opened with: a quote,
    // a signature, a handed-over file): the window asks first. Never after
    // a send.
    bool AsksBeforeClose() const;

private:
    struct SendRun;
    // What the client reported once its send ended.
    struct SendEnd {
        bool afterSend = false;  // the transaction ran to its end, well or not
        bool failed = false;     // ... and did not deliver
        std::string reason;      // the client's failure in the shared words
        std::string thrown;      // misuse or a vanished attachment: nothing went out
    };

    const TPOPAcc* Sender() const;
    // The message answered; none for a new message.
    const TOrnMsg* Answered() const;
    void Render();
    bool FillOut(TOrnMsg& out, std::string& why);
    void SendFailed(const std::string& why);
    // The send's job, on the queue's thread.
    void RunSend(const std::shared_ptr<SendRun>& run, const PostBack& post,
                 const std::shared_ptr<const CancelToken>& cancel);
    // The send's events, back on the window's thread; those of a send that
    // is no longer the current one (stopped, or replaced) show nothing.
    void QMailSendProgress(const std::shared_ptr<SendRun>& run, int percent);
    void QMailError(const std::shared_ptr<SendRun>& run, const std::string& text);
    void QMailConnected(const std::shared_ptr<SendRun>& run);
    void QMailConnectFailed(const std::shared_ptr<SendRun>& run, const std::string& reason);
    void QMailSendEnded(const std::shared_ptr<SendRun>& run, const SendEnd& end);
    void RememberAddress();
    std::vector<std::string> QuoteLines(const TOrnMsg& mesg) const;

    // What the user can type or attach, to compare with what the window
    // opened with.
    struct Typed {
        std::string MailTo, MailCC, MailBCC, MailSubj;
        std::vector<std::string> AttLst, Body;
        bool operator==(const Typed&) const = default;
    };
    Typed TypedNow() const;

    WatcherSession& session_;
    ComposeMode mode_;
    QoMailHost& host_;
    QoMailForm form_;
    int senderIndex_ = -1;
    std::vector<std::string> addressBook_;   // read once per composer
    bool sending_ = false;
    bool closed_ = false;
    std::string lastError_;
    Typed opened_;
    // The send under way, shared with its job; none once it ended or was
    // abandoned.
    std::shared_ptr<SendRun> run_;
    std::shared_ptr<const SendRun> lastSent_;
    ResultGate gate_;
    // Last: goes first, calling off a send still running before the gate
    // closes.
    WorkQueue queue_;
};
