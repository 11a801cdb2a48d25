#pragma once

#include "mail/OrnMsg.h"
#include "mail/OrnPOP3.h"
#include "mail/TextLines.h"
#include "mail/WorkQueue.h"
#include "watcher/core/ViewerMailbox.h"
#include "watcher/core/WindowModes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WatcherSession;

// What the viewer's rules need from its window: its text area and the
// desktop. The lines are UTF-8, ready to show.
class MsgListHost {
public:
    virtual ~MsgListHost() = default;
    // The text area's whole text; the caret goes to its start, so the text
    // shows from its top.
    virtual void ShowLines(const TTextLines& lines) = 0;
    // Replaces the text area's first line and repaints it at once (the
    // fetch progress, while the fetch still runs).
    virtual void ReplaceFirstLine(const std::string& line) = 0;
    // Hands an address ("mailto:…") to the desktop.
    virtual void OpenAddress(const std::string& url) = 0;
    // Opens a composer modally (a reply to the shown message, or a new
    // message from a note window) and frees it when it closes.
    virtual void OpenComposer(const ComposeMode& mode) = 0;
    // Why a note window opened, shown while its text area is empty.
    virtual void ShowNotice(const std::string&) {}
    // Off while a fetch or a delete runs: the commands that act on the shown
    // message act on the message on screen, never on one still coming.
    virtual void EnableCommands(bool) {}
    // The text area's lines now, with what the user typed into it.
    virtual TTextLines TypedLines() const = 0;
    // The question before a message is deleted on the server: whether to
    // delete it, and whether the user ticked "don't ask again".
    struct DeleteAnswer {
        bool Delete = false;
        bool DontAskAgain = false;
    };
    virtual DeleteAnswer ConfirmDelete() = 0;
    // Where the shown message stands in the mailbox ("2 / 5"), or empty.
    virtual void ShowPosition(const std::string&) {}
};

// Which entries of the viewer's menu can be used when it opens.
struct MsgMenuState {
    bool Readmail = false;
    bool ReadAllMail = false;
    bool QuickSav = false;
    std::string QuickSavCaption;
    bool SavMemo = false;
    bool OpenMemo = false;
    bool Save = false;
};

// The message viewer's rules: fetching and showing one message of the open
// POP3 session (the lines of its text area), paging through the mailbox,
// deleting, replying, the menu's state, and the text files it saves and
// opens. The viewer window renders it; mirla-cli view prints its lines.
// Its mode says whether it reads mail or is a note window; reading turns
// into a note window when its session ends under it.
//
// The session is the one its opener left on the account's line
// (ViewerMailbox): a fetch or a delete is a job there and its result comes
// back as a queued event, so the commands return at once and the window
// keeps drawing. While one runs (Working) the commands that act on the
// shown message are refused; what is shown and its mark change only when
// the result arrives.
class MsgListCore {
public:
    // Lines longer than this many bytes are shown as several lines: laying
    // out one endless line would stall the window.
    static constexpr std::size_t kMaxShownLine = 8192;
    // What the text area holds at most, of a message or an opened file: a
    // text area costs far more per line than the text itself, and a
    // message of millions of short lines would freeze the window. Past
    // either cap the text ends with the TextCut line.
    static constexpr std::size_t kMaxShownBytes = std::size_t(1) << 20;
    static constexpr std::size_t kMaxShownLines = 20000;

    MsgListCore(WatcherSession& session, MsgListHost& host, ViewerMode mode);
    ~MsgListCore();
    MsgListCore(const MsgListCore&) = delete;
    MsgListCore& operator=(const MsgListCore&) = delete;

    // The message shown; a reply composer reads it.
    TOrnMsg& Mesg() { return *mesg_; }
    const TOrnMsg& Mesg() const { return *mesg_; }
    // The client's error event, once the main status line shows it (its
    // text); mirla-cli reports the first.
    std::function<void(const std::string&)> MailError;

    // What the mode opens with: message `first` of the mail, or the note's
    // text and notice.
    void Start();

    // Fetches and shows message n (0: the no-mail text). `full`: the whole
    // message, no spam test, whatever header_only says. A session that is
    // gone shows the timeout text.
    void ShowMessageAt(int n, bool full);

    // Shows `lines` (UTF-8) as they are: the reminder display, which has no
    // message behind it.
    void ShowText(TTextLines lines) { Show(std::move(lines)); }

    bool NotepadMode() const { return notepad_; }
    int CurrentIndex() const { return currentIndex_; }
    // "n / N" while message n of N is on screen; empty otherwise.
    std::string PositionText() const;
    const std::string& MemoFile() const { return memoFile_; }
    // The text area's lines as this class last set them.
    const TTextLines& Lines() const { return lines_; }

    // In notepad mode Next and Prev page the text instead.
    enum class Paging { None, PageDown, PageUp };
    Paging NextClick();
    Paging PrevClick();
    void DeleteClick();
    void ReplyClick();
    void readmailClick();
    void ReadAllMailClick();

    // `messHasLines`: the text area holds text now (the user may have typed).
    MsgMenuState MnuMsgPopup(bool messHasLines) const;

    // The name a text is saved under: with the text-file filter chosen, a
    // name without ".txt" (any case) gets it.
    static std::string SavMemoName(const std::string& chosen, bool textFilter);
    // Writes `lines` as UTF-8, each followed by a line break, to `file`,
    // which then is the quick-save file. False when it could not be written.
    // The break is CR LF, or the one of the file opened last (an opened file
    // comes back with the line breaks it had).
    bool SavMemo(const std::string& file, const TTextLines& lines);
    bool QuickSav(const TTextLines& lines);
    // Reads a text file into the text area, its lines as they are (up to
    // the text area's caps); it becomes the quick-save file when it was read
    // to its end. Undeclared text: UTF-8, else Big5.
    void OpenMemo(const std::string& file);
    // Saves attachment `index` of the shown message; false on a write error.
    bool SaveAttachment(std::size_t index, const std::string& file) const;
    bool CanSaveAttachments() const { return shown_ && !working_; }
    // A fetch or a delete runs: its result has not come back yet.
    bool Working() const { return working_; }

    // A button's hint on the main status line, and back when the pointer
    // leaves it.
    void ShowHint(const std::string& hint);
    void HideMsgHint();
    // The close command: the hint no longer draws on the main status line,
    // the fetch or delete under way is called off, and no result of it
    // arrives any more.
    void CloseMsgClick();
    // Closing the note window now would throw away text the user typed
    // since it was last filled, opened or saved: the window asks first.
    bool AsksBeforeClose() const;

    void ShowTimeout();
    void FetchFailed(int n, const ViewerMailbox::Fetched& f);

    // The five header lines of a message, in the charsets its header
    // declares.
    static TTextLines HeaderLines(const TOrnMsg& msg);
    // The body's lines in their parts' charsets, cut at the first line that
    // holds "<!DOCTYPE", and at the text area's caps (then TextCut ends it).
    static void AddBody(const TOrnMsg& msg, TTextLines& out);
    // A UTF-8 line, in pieces of at most kMaxShownLine bytes, as far as the
    // text area's caps let it; false when they cut it.
    static bool AddShown(TTextLines& out, std::string_view utf8);
    // The text area is at one of its caps.
    static bool Full(const TTextLines& lines);

private:
    void Show(TTextLines lines);
    // The last text of a fetch, under the notice it follows from.
    void ShowFinal(TTextLines lines);
    void ForgetFile();
    void Navigate(int step);
    // Commands that act on the shown message are off from the first to
    // the last step of a fetch or a delete.
    void BeginWork();
    void EndWork();
    void Fetch(int n, bool full, bool readAll);
    std::function<void(int, long)> Progress();
    void HeadersCame(int n, bool readlg, const ViewerMailbox::Fetched& f);
    void FetchBody(int n, bool readlg, bool full);
    void Render(int n, const TOrnPOP::TMessageMark& mark, bool readlg, bool whole, bool full);
    void Shown(int n, const TOrnPOP::TMessageMark& mark);
    void DeleteDone(ViewerMailbox::Deletion deletion, const MailboxCount& count);

    WatcherSession& session_;
    MsgListHost& host_;
    ViewerMode mode_;
    bool notepad_;
    int currentIndex_ = 0;
    std::string memoFile_;
    bool saveEnabled_ = false;
    bool closing_ = false;
    bool working_ = false;
    std::shared_ptr<TOrnMsg> mesg_;
    // Shown above the message a fetch brings (why that message shows).
    std::string notice_;
    // The mark of the message on screen, taken when it was shown (all empty
    // when the server gave none); nothing while no message is on screen
    // (fetching, a failed fetch, a notice).
    std::optional<TOrnPOP::TMessageMark> shown_;
    TTextLines lines_;
    // The text area as it held the text last shown, opened or saved; what
    // differs from it was typed.
    TTextLines untouched_;
    // How the text's lines end when saved: those of the file it came from.
    std::string memoBreak_ = "\r\n";
    bool memoFinalBreak_ = true;
    // Closed with the window: a result that comes later is dropped.
    std::optional<ResultGate> gate_;
    // Mail mode with an account to read: the session on its line.
    std::optional<ViewerMailbox> mailbox_;
};
