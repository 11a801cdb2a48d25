#pragma once

#include "watcher/core/CheckCycleHost.h"
#include "config/TPOPAcc.h"
#include "mail/WorkQueue.h"
#include "watcher/core/FailureReason.h"
#include "watcher/core/MailboxCheck.h"
#include "watcher/core/NewMailTracker.h"
#include "watcher/core/WatcherState.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ImapWatch;
class MailSessions;
class TAccountList;
struct Settings;

// One entry of the check button's account menu.
struct AccountMenuEntry {
    std::string caption;
    int tag = 0;               // account position; 300 separator, 320 check all
    bool checked = false;
    bool isDefault = false;    // drawn bold
    bool separator = false;
};

// Going online, checking the POP3 accounts one at a time or all at once,
// and turning the counts into the watcher's display, tray and sound; with
// the rules of the display and of the Scroll and Timer timers. The main
// window drives it from its timers, buttons and menus and renders through
// CheckCycleHost; the state is the session's, by reference. The settings are
// only read.
//
// The network work of a check runs on the mailbox's line (MailSessions),
// off the window thread; what it found comes back as a CheckOutcome and is
// shown here, on the window thread. Busy stands from the start of a check
// (or a pass over every account) until its last result is shown. A pass
// checks up to kParallelChecks accounts at once and shows their results in
// the accounts' order, each as a check of its own would.
//
// Connections are always taken as a LAN: the modem test, dial and hang-up
// of dial-up mode have no counterpart here and change nothing.
class CheckCycle {
public:
    static constexpr int SeparatorTag = 300;
    static constexpr int CheckAllTag = 320;
    // A check of one account ends within this many of the timeout
    // setting's waits, whatever the server does.
    static constexpr int kCheckWaits = 3;
    // Connections a pass over every account opens at once: enough that ten
    // accounts take about the time of one on a slow link (a second wave
    // would double it), few enough that a server sees no flood from one
    // user (providers allow ten to twenty connections from one address).
    static constexpr int kParallelChecks = 10;

    CheckCycle(WatcherState& state, const Settings& settings, TAccountList& accounts, MailSessions& mail,
               CheckCycleHost& host);
    // Calls off the push watches.
    ~CheckCycle();

    // The connect step: finds an active account, goes online, arms the timer.
    void ConnectLine();
    // Checks the next active account (advance) or only redraws the display;
    // `checkAll`: part of a pass over every account (sum, no sound per account).
    // While the viewer reads an account, a check is of that account and is
    // folded into the viewer's session. `then` runs once the result is shown
    // (or at once when nothing is checked).
    void CheckAccount(bool advance, bool checkAll, std::function<void()> then = {});
    // The check timer's tick.
    void TimerTimer();
    // Plain left press on the check button: check the next account now.
    void RefreshBtnLeftPress();
    // The first start's wizard has just added an account: checked now, as
    // the check button would (its texts and sound), rather than a whole
    // `minutes` later; unless the program stays offline.
    void CheckNewAccount();
    // Plain right press on the check button: the account menu's entries.
    std::vector<AccountMenuEntry> AccountMenu() const;
    void MnuClick(int tag);
    void DisconnectClick();
    // The account list was edited (the options dialog): the push watches
    // follow it.
    void AccountsChanged();
    // The viewer of account `index` has closed: the display shows the
    // account's count as it stands now. For an IMAP account that idles, the
    // idle connection's last word (what the viewer read or deleted, mail that
    // came meanwhile, all held back while the viewer paged by its own count);
    // else the count the viewer left.
    void ReadingEnded(int index);
    // The push watch of the IMAP account at `index` (null when it has
    // none): one per active IMAP account while online, when mail work has
    // a window thread to show results on.
    const ImapWatch* WatchOf(int index) const;
    // Every push watch is called off (going offline, the program's end).
    void StopWatches();

    // Scroll runs while the window shows (or has not painted yet) unless
    // scrolling is off; Timer runs while online with autocheck on.
    void StartTimers();
    void StopTimers();
    // The connected or disconnected display: status line, counter, flag,
    // online picture and the idle tray icon.
    void RefreshDisplay();

    // A POP3 client's error event, with the client's reply status then.
    void POPError(const std::string& replyStatus, const std::string& msg);
    // The viewer's retrieve progress: the status line text (drawn here) and
    // the line that replaces the first line of the viewer's text.
    std::string POPRetrieveProgress(int percent, long messageSize);

    // QoDis while the pop-up killer is on, else QoCon.
    TrayPicture IdleTrayPicture() const { return IdleTrayPicture(settings_); }
    static TrayPicture IdleTrayPicture(const Settings& settings);

    // True when at least one account would be checked.
    bool AnyActiveAccount() const;
    int ActiveAccountCount() const;

    // Called after each account check with its position and whether it
    // failed (mirla-cli reports the results with it).
    std::function<void(int account, bool failed)> AccountChecked;
    // Called after a POP3 client's error event has been shown (mirla-cli
    // reports it on stderr).
    std::function<void()> PopErrorShown;
    // Why the last check failed (kind None for a web-mail account, whose
    // page says nothing the table knows).
    const FailureReason& LastFailure() const { return lastFailure_; }

    // What each mailbox held at its last check: the desktop notification
    // announces only mail beyond it. In memory until told a folder.
    NewMailTracker SeenMail;
    // The newest message of the notification shown last, which its action
    // opens: the account's position and mailbox, and the message.
    struct Announcement {
        int account = WatcherState::NoAccount;
        std::string mailbox;
        FreshMail mail;
    };
    const Announcement& LastAnnouncement() const { return announced_; }
    // Makes the POP3 account at `index` the account checked last, its count
    // the one shown, so that reading mail reads there. False (nothing
    // changed) during a check or reading, for a web-mail or inactive
    // account, or an unknown security setting.
    bool SelectAccount(int index);

private:
    // The network work of one account's check, its outcome handed to `done`
    // on the window thread.
    void StartCheck(int index, std::function<void(CheckOutcome)> done);
    // Shows what the check of account `index` found: status line, tray,
    // counter, flag, sound and notification as the Part's check does.
    // `checked`: the outcome of a check (a redraw tells nothing new).
    void ShowResult(int index, const CheckOutcome& outcome, bool checkAll, bool checked);
    // The account at `index` is still the one `mailbox` named when its
    // check started (the options dialog may have changed the list since).
    bool SameAccount(int index, const std::string& mailbox) const;
    // The "checking" text of account `index` on the status line and tip.
    void ShowChecking(int index);
    // The next active account checked now, the timers and buttons still.
    void CheckNextNow();
    // A pass over every active account, summing into TotalCount;
    // `timersStopped`: Scroll and Timer stand still during the pass.
    void CheckEveryAccount(bool timersStopped, std::function<void()> then);
    // Starts the pass's next checks while connections are free, and shows
    // the results that are next in the accounts' order.
    struct Pass;
    void AdvancePass(const std::shared_ptr<Pass>& pass);
    // The pass's sum on the status line and the counter; it becomes the
    // sum the next pass compares with.
    void ShowTotal(const std::string& text);
    void ShowIfHidden();
    // The count grew: the sound, when its setting asks for it.
    void NewMailSound();
    // The desktop notification of mail new since the last check; `names`:
    // the accounts it is in. Its action opens `newest`.
    void Announce(int count, const std::string& names, const Announcement& newest);
    // The check of account `index` counted its mail: what of it is new.
    FreshMail NoteSeen(int index, const CheckOutcome& outcome);
    bool IsActive(int index) const;
    // What a check-all pass found tells the window to show, the sound to
    // play: POP3 counts by the Part's rule against the previous pass, IMAP
    // folders by their new mail alone.
    bool PassShowsMail() const;
    bool PassFoundNewMail() const;
    // One watch per active IMAP account while online: a watch whose account
    // changed or went is stopped, a missing one started.
    void SyncWatches();

    WatcherState& state_;
    const Settings& settings_;
    TAccountList& accounts_;
    MailSessions& mail_;
    CheckCycleHost& host_;
    // Accounts with new mail in the running check-all pass, how much, and
    // the newest of it, for the notification at its end.
    std::vector<std::string> passMail_;
    int passNew_ = 0;
    Announcement passNewest_;
    // The IMAP folders' part of the pass's sum and of the previous pass's,
    // and whether one of them had new mail.
    int passImapCount_ = 0;
    int prevPassImapCount_ = 0;
    bool passImapFresh_ = false;
    Announcement announced_;
    FailureReason lastFailure_;
    // Results arrive only while the cycle lives.
    ResultGate gate_;
    // By the account's position; each keeps a copy of the account it was
    // started for. Last, so the watches go before the rest of the cycle.
    struct Watch {
        TPOPAcc account;
        std::unique_ptr<ImapWatch> watch;
    };
    std::map<int, Watch> watches_;
};
