#include "watcher/core/CheckCycle.h"

#include "config/Settings.h"
#include "config/StringLists.h"
#include "mail/OrnIMAP.h"
#include "mail/OrnPOP3.h"
#include "text/AsciiText.h"
#include "watcher/core/CheckTexts.h"
#include "watcher/core/ImapCheck.h"
#include "watcher/core/ImapWatch.h"
#include "watcher/core/MailSessions.h"
#include "watcher/core/MailboxCount.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

CheckCycle::CheckCycle(WatcherState& state, const Settings& settings, TAccountList& accounts, MailSessions& mail,
                       CheckCycleHost& host)
    : state_(state), settings_(settings), accounts_(accounts), mail_(mail), host_(host), gate_(mail.Post())
{
}

CheckCycle::~CheckCycle() { StopWatches(); }

namespace {

// POP3 with "pop3_count = unseen": the count is the mail the previous
// check had not seen, which takes the server's ids at every check.
bool CountsNewOnly(const TPOPAcc& account)
{
    return !account.IsImap() && account.web == 0 && ascii::EqualsNoCase(ascii::TrimmedView(account.pop3_count), "unseen");
}

} // namespace

bool CheckCycle::IsActive(int index) const
{
    const TPOPAcc* acc = accounts_.ObjectAt(index);
    return acc && !acc->inactive;
}

bool CheckCycle::AnyActiveAccount() const { return ActiveAccountCount() > 0; }

int CheckCycle::ActiveAccountCount() const
{
    int n = 0;
    for (int i = 0; i < accounts_.Count(); ++i)
        n += IsActive(i) ? 1 : 0;
    return n;
}

TrayPicture CheckCycle::IdleTrayPicture(const Settings& settings)
{
    return settings.pkiller ? TrayPicture::QoDis : TrayPicture::QoCon;
}

void CheckCycle::StartTimers()
{
    host_.SetTimer(WatcherTimer::Scroll,
                   (host_.IsWindowVisible() || state_.FirstPaint) && !settings_.disablescroll);
    // The tick would only be refused while the viewer reads mail; the end
    // of reading starts the timers again.
    host_.SetTimer(WatcherTimer::Check, settings_.autocheck && state_.NetOnline && !state_.ViewerSession);
}

void CheckCycle::StopTimers()
{
    host_.SetTimer(WatcherTimer::Scroll, false);
    host_.SetTimer(WatcherTimer::Check, false);
}

void CheckCycle::RefreshDisplay()
{
    DisplayState& d = state_.Display;
    // A new skin changes the pictures, not what they tell: recomputing here
    // would show the last account's count instead of a pass's total and the
    // idle tray icon while mail waits.
    if (state_.SkinSwitching) {
        host_.Render(d);
        host_.PaintStatus(state_.Line.StatusText);
        return;
    }
    // Both states show the idle tray icon (the killer's state decides which).
    d.Tray = IdleTrayPicture();
    d.Online = state_.NetOnline;
    if (state_.NetOnline) {
        d.FlagMail = state_.NbMsg >= 1;
        d.Counter = std::to_string(state_.NbMsg);
    } else {
        state_.Line.StatusText = CheckTexts::Disconnected;
        d.FlagMail = false;
        d.Counter = "0";
    }
    host_.Render(d);
    host_.PaintStatus(state_.Line.StatusText);
}

void CheckCycle::ConnectLine()
{
    StopTimers();
    // Dial-up mode would test the modem line and dial here; without a modem
    // facility every connection is a LAN, which is always online.
    state_.NetOnline = true;
    state_.HasActiveAccount = false;
    state_.NbMsg = 0;

    for (int i = 0; i < accounts_.Count() && !state_.HasActiveAccount; ++i)
        state_.HasActiveAccount = IsActive(i) && !accounts_.ObjectAt(i)->acc_name.empty();

    if (!state_.HasActiveAccount) {
        state_.Line.StatusText = CheckTexts::NoActiveAccount;
        state_.Line.PendingNotice = CheckTexts::NoActiveAccount;
        state_.Line.RestartScroll = true;
        state_.Line.ScrollPause = 0;
    } else {
        state_.CurAccount = WatcherState::NoAccount;
        if (state_.NetOnline) {
            state_.Line.PendingNotice = CheckTexts::Connected;
            state_.Line.StatusText = CheckTexts::Connected;
            state_.Display.TrayTip = CheckTexts::TrayTip(CheckTexts::Connected);
            RefreshDisplay();
        } else {
            state_.Line.PendingNotice = CheckTexts::CheckYourConnection;
            state_.Line.RestartScroll = true;
        }
        state_.Line.ScrollTicks = 0;
        state_.Line.ScrollHold = true;
    }
    StartTimers();
    if (!state_.HasActiveAccount)
        host_.SetTimer(WatcherTimer::Check, false); // no account to check: no ticks
    SyncWatches();
}

void CheckCycle::ShowIfHidden()
{
    state_.UserVisible = host_.IsWindowVisible();
    if (!state_.UserVisible)
        host_.ShowWindow();
}

void CheckCycle::StartCheck(int index, std::function<void(CheckOutcome)> done)
{
    const TPOPAcc account = *accounts_.ObjectAt(index);
    PostBack back = gate_.Poster();
    if (account.web != 0) {
        // The page's count says nothing the failure table knows.
        host_.CountWebMail(account, [back, done](int count) {
            back([done, count] {
                CheckOutcome out;
                if (count >= 0)
                    out.counted.messages = std::uint32_t(count);
                done(std::move(out));
            });
        });
        return;
    }
    std::shared_ptr<MailSessions::Line> line = mail_.LineOf(account);
    const int wait = WaitLimitMs(settings_.timeout);
    if (account.IsImap()) {
        // The idle connection already tells every change the moment it
        // comes: the tick only confirms it stands.
        if (const ImapWatch* watch = WatchOf(index); watch && watch->Idling() && watch->Last()) {
            back([done, out = *watch->Last()]() mutable { done(std::move(out)); });
            return;
        }
        std::shared_ptr<TOrnIMAP> imap = mail_.NewImapClient();
        line->queue.Post([line, imap, account, wait, back, done](const std::shared_ptr<const CancelToken>& cancel) {
            CheckOutcome out;
            if (line->heldImap) {
                out = FoldedCheck(*line->heldImap, line->heldImapOpen);
            } else {
                imap->SocketRef().cancel = cancel;
                out = CheckImapMailbox(*imap, account, wait);
                imap->SocketRef().cancel.reset();
            }
            back([done, out = std::move(out)]() mutable { done(std::move(out)); });
        });
        return;
    }
    std::shared_ptr<TOrnPOP> client = mail_.NewClient();
    const bool listIds = settings_.notify || CountsNewOnly(account);
    // The job has copies and the line, nothing of the window's state: the
    // account list may change while it runs.
    line->queue.Post([line, client, account, wait, listIds, back, done](const std::shared_ptr<const CancelToken>& cancel) {
        CheckOutcome out;
        if (line->held) {
            out = FoldedCheck(*line->held);
        } else {
            client->SocketRef().cancel = cancel;
            out = CheckMailbox(*client, account, wait, listIds);
            client->SocketRef().cancel.reset();
        }
        back([done, out = std::move(out)]() mutable { done(std::move(out)); });
    });
}

bool CheckCycle::SameAccount(int index, const std::string& mailbox) const
{
    if (index < 0 || index >= accounts_.Count())
        return false;
    const TPOPAcc* acc = accounts_.ObjectAt(index);
    return acc && NewMailTracker::MailboxOf(*acc) == mailbox;
}

void CheckCycle::ShowChecking(int index)
{
    const TPOPAcc& acc = *accounts_.ObjectAt(index);
    host_.PaintStatus(CheckTexts::Checking(acc.acc_name));
    state_.Display.TrayTip = CheckTexts::TrayTip(CheckTexts::Checking(acc.acc_name));
    host_.Render(state_.Display);
}

void CheckCycle::CheckAccount(bool advance, bool checkAll, std::function<void()> then)
{
    auto finish = [&then] {
        if (then)
            then();
    };
    if (state_.SkinSwitching)
        return finish();
    if (!state_.NetOnline) {
        RefreshDisplay();
        return finish();
    }
    // One check at a time: its result changes the state the next one
    // compares with.
    if (state_.Busy)
        return finish();
    if (advance && !AnyActiveAccount())
        return finish();
    if (!advance) {
        if (state_.CurAccount < 0 || state_.CurAccount >= accounts_.Count()) {
            // Nothing has been checked yet: only the display is redrawn.
            RefreshDisplay();
            return finish();
        }
        CheckOutcome current;
        current.counted.messages = std::uint32_t(std::max(0, state_.NbMsg));
        ShowResult(state_.CurAccount, current, checkAll, false);
        return finish();
    }
    // While the viewer reads, its account is the one checked: the count
    // comes from the viewer's session, after the viewer's work, and the
    // viewer's message numbers stay the count's.
    int next = state_.CurAccount;
    if (!state_.ViewerSession || !IsActive(next)) {
        if (state_.ViewerSession)
            return finish();
        do {
            next = (next < 0 || next + 1 >= accounts_.Count()) ? 0 : next + 1;
        } while (!IsActive(next));
    }
    state_.Busy = true;
    lastFailure_ = {};
    state_.CurAccount = next;
    ShowChecking(next);
    const std::string mailbox = NewMailTracker::MailboxOf(*accounts_.ObjectAt(next));
    StartCheck(next, [this, next, mailbox, checkAll, then](CheckOutcome outcome) {
        state_.Busy = false;
        // The options dialog or the program's end may have changed or
        // emptied the account list meanwhile; going offline drops the count.
        if (SameAccount(next, mailbox) && state_.NetOnline)
            ShowResult(next, outcome, checkAll, true);
        if (then)
            then();
    });
}

void CheckCycle::ShowResult(int index, const CheckOutcome& outcome, bool checkAll, bool checked)
{
    state_.CurAccount = index;
    for (const CheckOutcome::Error& e : outcome.errors)
        POPError(e.replyStatus, e.message);
    const bool failed = !outcome.counted.messages;
    if (failed)
        lastFailure_ = outcome.counted.failure;
    TPOPAcc& acc = *accounts_.ObjectAt(index);
    DisplayState& d = state_.Display;
    // Only a check that counted tells what is new; a redraw does not.
    const FreshMail fresh = checked && !failed ? NoteSeen(index, outcome) : FreshMail{};
    state_.NbMsg = checked && !failed && CountsNewOnly(acc) ? fresh.count : outcome.counted.Shown();
    const Announcement newest{index, NewMailTracker::MailboxOf(acc), fresh};
    const bool announce = settings_.notify && fresh.count > 0;
    // An IMAP folder's count also falls and rises as mail is read and
    // marked unread elsewhere: only mail that came since the last look is
    // news, for the window, the sound and the notification alike.
    const bool imap = acc.IsImap();
    const bool newMail = imap ? fresh.count > 0 : acc.last_count < state_.NbMsg;

    if (checkAll) {
        state_.TotalCount += state_.NbMsg;
        if (imap) {
            passImapCount_ += state_.NbMsg;
            passImapFresh_ = passImapFresh_ || fresh.count > 0;
        }
    }

    if (state_.NbMsg > 0 && !failed) {
        state_.Line.StatusText = CheckTexts::MailCount(acc.acc_name, state_.NbMsg);
        host_.PaintStatus(state_.Line.StatusText);
        d.Tray = TrayPicture::QoGotMail;
        d.FlagMail = true;
        if (checkAll && announce) {
            passMail_.push_back(acc.acc_name);
            passNew_ += fresh.count;
            passNewest_ = newest;
        }
        if (!checkAll) {
            if (!imap || newMail)
                ShowIfHidden();
            if (newMail)
                NewMailSound();
            if (announce)
                Announce(fresh.count, acc.acc_name, newest);
        }
    } else {
        state_.Line.StatusText = failed ? CheckTexts::CheckFailed(acc.acc_name, lastFailure_.Words())
                                        : CheckTexts::NoMail(acc.acc_name);
        host_.PaintStatus(state_.Line.StatusText);
        if (!checkAll || state_.TotalCount == 0) {
            d.FlagMail = false;
            d.Tray = IdleTrayPicture();
        }
        // Dial-up mode would re-test the modem line here and go offline when
        // it dropped; a LAN never drops.
    }
    d.Counter = std::to_string(state_.NbMsg);
    // Also on a redraw (after the viewer deleted mail), so the next check
    // compares against what is left.
    acc.last_count = failed ? -1 : state_.NbMsg;
    state_.Line.ScrollPause = 0;
    state_.Line.ScrollHold = true;
    d.TrayTip = CheckTexts::TrayTip(state_.Line.StatusText);
    host_.Render(d);
    if (checked && AccountChecked)
        AccountChecked(index, failed);
}

void CheckCycle::NewMailSound()
{
    if (settings_.playsnd && !settings_.wavsnd.empty())
        host_.PlaySound(settings_.wavsnd);
}

void CheckCycle::Announce(int count, const std::string& names, const Announcement& newest)
{
    announced_ = newest;
    host_.NotifyNewMail(CheckTexts::NewMailSummary(count), names);
}

FreshMail CheckCycle::NoteSeen(int index, const CheckOutcome& outcome)
{
    const TPOPAcc& acc = *accounts_.ObjectAt(index);
    const std::string mailbox = NewMailTracker::SeenKeyOf(acc);
    // An IMAP folder's and a counting-new POP3 box's count and sound rest
    // on what was seen, with notifications or without.
    if (outcome.imap)
        return SeenMail.Checked(mailbox, *outcome.imap);
    if (!settings_.notify && !CountsNewOnly(acc)) {
        SeenMail.Forget(mailbox);
        return {};
    }
    const std::optional<std::vector<std::string>>& listed = outcome.listed;
    return SeenMail.Checked(mailbox, std::uint32_t(outcome.counted.Shown()), listed ? &*listed : nullptr);
}

bool CheckCycle::PassShowsMail() const { return state_.TotalCount - passImapCount_ > 0 || passImapFresh_; }

bool CheckCycle::PassFoundNewMail() const
{
    // The count of the previous pass is cleared when mail was read; it
    // cannot then say how much of it was IMAP.
    const int popBefore = std::max(0, state_.PrevTotal - prevPassImapCount_);
    return state_.TotalCount - passImapCount_ > popBefore || passImapFresh_;
}

bool CheckCycle::SelectAccount(int index)
{
    if (state_.Busy || state_.ViewerSession || !IsActive(index))
        return false;
    const TPOPAcc& acc = *accounts_.ObjectAt(index);
    if (acc.web != 0 || !TOrnPOP::ParseSecurity(acc.security))
        return false;
    state_.CurAccount = index;
    state_.NbMsg = std::max(0, acc.last_count);
    return true;
}

// The accounts of a check-all pass that hold new mail, for the notification.
static std::string JoinNames(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// One pass over every active account: which accounts, in their order, what
// each found once it has, and how far the starting and the showing got.
struct CheckCycle::Pass {
    std::vector<int> accounts;
    std::vector<std::string> mailboxes;
    std::vector<std::optional<CheckOutcome>> outcomes;
    std::size_t started = 0;
    std::size_t running = 0;
    std::size_t shown = 0;
    bool checkingShown = false;  // the next account's "checking" text is up
    bool timersStopped = false;
    bool advancing = false;
    bool ended = false;
    std::function<void()> then;
};

void CheckCycle::CheckEveryAccount(bool timersStopped, std::function<void()> then)
{
    passMail_.clear();
    passNew_ = 0;
    passImapCount_ = 0;
    passImapFresh_ = false;
    state_.TotalCount = 0;
    state_.CurAccount = WatcherState::NoAccount;
    auto pass = std::make_shared<Pass>();
    for (int i = 0; i < accounts_.Count(); ++i) {
        if (IsActive(i)) {
            pass->accounts.push_back(i);
            pass->mailboxes.push_back(NewMailTracker::MailboxOf(*accounts_.ObjectAt(i)));
        }
    }
    pass->outcomes.resize(pass->accounts.size());
    pass->timersStopped = timersStopped;
    pass->then = std::move(then);
    if (timersStopped)
        StopTimers();
    state_.Busy = true;
    lastFailure_ = {};
    AdvancePass(pass);
}

void CheckCycle::AdvancePass(const std::shared_ptr<Pass>& pass)
{
    // Work that runs inline answers inside StartCheck: the loop below takes
    // its result rather than a call inside this one.
    if (pass->advancing)
        return;
    pass->advancing = true;
    for (bool moved = true; moved;) {
        moved = false;
        // The results that are next in order, each shown as its own check
        // is: its "checking" text, then what it found.
        while (pass->shown < pass->accounts.size()) {
            const std::size_t k = pass->shown;
            const int index = pass->accounts[k];
            const bool same = SameAccount(index, pass->mailboxes[k]) && state_.NetOnline;
            if (!pass->outcomes[k]) {
                if (!pass->checkingShown && same) {
                    state_.CurAccount = index;
                    ShowChecking(index);
                    pass->checkingShown = true;
                }
                break;
            }
            if (same) {
                if (!pass->checkingShown)
                    ShowChecking(index);
                ShowResult(index, *pass->outcomes[k], true, true);
            }
            pass->outcomes[k].reset();
            pass->checkingShown = false;
            ++pass->shown;
            moved = true;
        }
        while (pass->started < pass->accounts.size() && pass->running < std::size_t(kParallelChecks)) {
            const std::size_t k = pass->started++;
            moved = true;
            if (!SameAccount(pass->accounts[k], pass->mailboxes[k])) {
                pass->outcomes[k] = CheckOutcome{};
                continue;
            }
            ++pass->running;
            StartCheck(pass->accounts[k], [this, pass, k](CheckOutcome outcome) {
                --pass->running;
                pass->outcomes[k] = std::move(outcome);
                AdvancePass(pass);
            });
        }
    }
    pass->advancing = false;
    if (pass->shown < pass->accounts.size() || pass->running > 0 || pass->ended)
        return;
    pass->ended = true;
    state_.Busy = false;
    if (pass->timersStopped)
        StartTimers();
    if (pass->then)
        pass->then();
}

void CheckCycle::ShowTotal(const std::string& text)
{
    state_.PrevTotal = state_.TotalCount;
    prevPassImapCount_ = passImapCount_;
    state_.Line.StatusText = text;
    host_.PaintStatus(text);
    state_.Display.Counter = std::to_string(state_.TotalCount);
    host_.Render(state_.Display);
}

void CheckCycle::TimerTimer()
{
    if (state_.Busy)
        return;
    host_.SetTimer(WatcherTimer::Scroll, false);
    auto scrollAgain = [this] {
        if (host_.IsWindowVisible() && !settings_.disablescroll)
            host_.SetTimer(WatcherTimer::Scroll, true);
    };
    // While the viewer reads, only its account is checked (folded into its
    // session); a pass would change the count under its message numbers.
    if (settings_.checkall && !state_.ViewerSession) {
        CheckEveryAccount(false, [this, scrollAgain] {
            if (PassShowsMail()) {
                ShowIfHidden();
                if (PassFoundNewMail())
                    NewMailSound();
            }
            if (passNew_ > 0)
                Announce(passNew_, JoinNames(passMail_), passNewest_);
            ShowTotal(CheckTexts::TickTotal(state_.TotalCount));
            scrollAgain();
        });
    } else {
        CheckAccount(true, false, scrollAgain);
    }
}

void CheckCycle::RefreshBtnLeftPress()
{
    if (state_.Busy || state_.ViewerSession)
        return;
    if (state_.NetOnline && !AnyActiveAccount()) {
        // Nothing to check: say why rather than ignore the press.
        host_.PaintStatus(CheckTexts::NoActiveAccount);
        state_.Line.PendingNotice = CheckTexts::NoActiveAccount;
        state_.Line.RestartScroll = true;
        return;
    }
    CheckNextNow();
    state_.UserVisible = true;
}

void CheckCycle::CheckNewAccount()
{
    // Nobody pressed anything: the window's visibility stays the check's.
    if (!state_.Busy && !state_.ViewerSession && state_.NetOnline && AnyActiveAccount())
        CheckNextNow();
}

void CheckCycle::CheckNextNow()
{
    StopTimers();
    host_.EnableButtons(false);
    CheckAccount(true, false, [this] {
        host_.EnableButtons(true);
        StartTimers();
    });
}

std::vector<AccountMenuEntry> CheckCycle::AccountMenu() const
{
    std::vector<AccountMenuEntry> menu;
    for (int i = 0; i < accounts_.Count(); ++i) {
        if (!IsActive(i))
            continue;
        const TPOPAcc& acc = *accounts_.ObjectAt(i);
        AccountMenuEntry e;
        e.caption = CheckTexts::MenuCaption(acc.acc_name, acc.last_count);
        e.tag = i;
        if (state_.NetOnline) {
            e.checked = acc.last_count >= 0;
            e.isDefault = i == state_.CurAccount;
        }
        menu.push_back(e);
    }
    AccountMenuEntry sep;
    sep.caption = "-";
    sep.tag = SeparatorTag;
    sep.separator = true;
    menu.push_back(sep);
    AccountMenuEntry all;
    all.caption = CheckTexts::CheckAllEntry;
    all.tag = CheckAllTag;
    menu.push_back(all);
    return menu;
}

void CheckCycle::MnuClick(int tag)
{
    if (!state_.NetOnline || state_.Busy || state_.ViewerSession || tag == SeparatorTag)
        return;
    if (tag == CheckAllTag) {
        CheckEveryAccount(true, [this] {
            // The sound follows the user's own check-all setting, not this
            // pass; the notification follows the mail: what this pass found
            // new is not new at the next.
            if (PassFoundNewMail() && settings_.checkall && state_.TotalCount > 0)
                NewMailSound();
            if (passNew_ > 0)
                Announce(passNew_, JoinNames(passMail_), passNewest_);
            ShowTotal(CheckTexts::MenuTotal(state_.TotalCount));
        });
        return;
    }
    if (tag < 0 || tag >= accounts_.Count() || !IsActive(tag))
        return; // the list changed since the menu was built
    state_.CurAccount = tag - 1;
    StopTimers();
    CheckAccount(true, false, [this] { StartTimers(); });
}

void CheckCycle::DisconnectClick()
{
    if (!state_.NetOnline)
        return;
    StopTimers();
    // No check session stays open between checks; one running now is
    // dropped when it answers (offline).
    accounts_.ResetLastCounts();
    state_.NetOnline = false;
    StopWatches();
    // NbMsg is not reset: the disconnected display shows no mail anyway.
    RefreshDisplay();
    // Dial-up mode would hang up the dialled line here.
}

void CheckCycle::POPError(const std::string& replyStatus, const std::string& msg)
{
    std::string name;
    if (state_.CurAccount >= 0 && state_.CurAccount < accounts_.Count())
        name = accounts_.ObjectAt(state_.CurAccount)->acc_name;
    state_.Line.StatusText = CheckTexts::PopError(name, replyStatus, msg);
    host_.PaintStatus(state_.Line.StatusText);
    state_.Line.RestartScroll = true;
    if (PopErrorShown)
        PopErrorShown();
}

std::string CheckCycle::POPRetrieveProgress(int percent, long messageSize)
{
    const int p = std::min(percent, 100);
    const int kb = int(messageSize / 1024);
    host_.PaintStatus(CheckTexts::Retrieving(p, kb));
    return CheckTexts::RetrievingViewerLine(p, kb);
}

void CheckCycle::AccountsChanged()
{
    if (state_.NetOnline)
        SyncWatches();
}

void CheckCycle::ReadingEnded(int index)
{
    if (const ImapWatch* watch = WatchOf(index); watch && state_.NetOnline && watch->Idling() && watch->Last())
        return ShowResult(index, *watch->Last(), false, true);
    CheckAccount(false, false);
}

const ImapWatch* CheckCycle::WatchOf(int index) const
{
    const auto it = watches_.find(index);
    return it == watches_.end() ? nullptr : it->second.watch.get();
}

void CheckCycle::SyncWatches()
{
    // Without a window thread to show on, mail work runs where it is asked
    // for (mirla-cli): an idle connection would never give the call back.
    if (mail_.Inline() || !state_.NetOnline)
        return StopWatches();
    for (auto it = watches_.begin(); it != watches_.end();) {
        const TPOPAcc* acc = accounts_.ObjectAt(it->first);
        const bool keep = acc && IsActive(it->first) && *acc == it->second.account;
        it = keep ? std::next(it) : watches_.erase(it);
    }
    for (int i = 0; i < accounts_.Count(); ++i) {
        const TPOPAcc& acc = *accounts_.ObjectAt(i);
        if (!IsActive(i) || !acc.IsImap() || watches_.count(i))
            continue;
        const std::string mailbox = NewMailTracker::MailboxOf(acc);
        MailSessions* mail = &mail_;
        auto watch = std::make_unique<ImapWatch>(
            acc, WaitLimitMs(settings_.timeout), gate_.Poster(), [mail] { return mail->NewImapClient(); },
            [this, i, mailbox](CheckOutcome outcome) {
                // The viewer's message numbers stand on the count it shows;
                // its own checks fold into its session.
                if (!SameAccount(i, mailbox) || !state_.NetOnline || state_.ViewerSession)
                    return;
                ShowResult(i, outcome, false, true);
            });
        watch->Start();
        watches_.emplace(i, Watch{acc, std::move(watch)});
    }
}

void CheckCycle::StopWatches()
{
    // All called off first, so their waits for the threads overlap.
    for (auto& [index, w] : watches_)
        w.watch->Stop();
    watches_.clear();
}
