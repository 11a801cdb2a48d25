#include "watcher/core/CheckCycle.h"

#include "config/Settings.h"
#include "config/StringLists.h"
#include "mail/OrnPOP3.h"
#include "watcher/core/CheckTexts.h"
#include "watcher/core/MailboxCount.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

CheckCycle::CheckCycle(WatcherState& state, const Settings& settings, TAccountList& accounts, TOrnPOP& pop,
                       CheckCycleHost& host)
    : state_(state), settings_(settings), accounts_(accounts), pop_(pop), host_(host)
{
}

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
}

bool CheckCycle::CheckPop3()
{
    // Each wait is bounded by the timeout setting, and the whole session by
    // a few of them, so a server that answers just in time at every step
    // cannot hold the check (and Busy) for minutes.
    const int wait = WaitLimitMs(settings_.timeout);
    pop_.TimeOut = std::uint32_t(wait);
    pop_.SetDeadline(pop_.Now() + std::chrono::milliseconds(wait) * kCheckWaits);
    // Every step can meet a dead server; any exception is a failed check,
    // never an escape that would leave Busy set for good. A count the
    // server did not give in full (a lost connection, a reply that is not
    // one, an "-ERR" to STAT) is a failed check, not "no mail".
    // A security value that is none of the known ones is a mistake in the
    // settings; guessing "none" would send the password in clear.
    const std::optional<TOrnPOP::TSecurity> security = TOrnPOP::ParseSecurity(securityText_);
    if (!security) {
        pop_.LastReplyStatus.clear();
        pop_.LastReplyText = "security = " + securityText_ + " is not tls, starttls or none; not checked.";
        pop_.Failed = true;
        lastFailure_ = {FailureKind::BadSecurity, pop_.LastReplyText};
        if (pop_.OnError)
            pop_.OnError(pop_, EINVAL, pop_.LastReplyText);
        state_.NbMsg = 0;
        pop_.ClearDeadline();
        return true;
    }
    pop_.Security = *security;
    MailboxCount counted;
    try {
        counted = OpenAndCount(pop_, [this] { host_.PumpEvents(); });
    } catch (...) {
        counted = {std::nullopt, ReasonOf(pop_)};
    }
    const bool failed = !counted.messages;
    if (failed)
        lastFailure_ = counted.failure;
    // The notification tells new mail from old by the servers' ids: one
    // listing per check, only while notifications are on. A refused or
    // broken listing leaves the count to go by; the check stands.
    if (!failed && settings_.notify && *counted.messages <= TOrnPOP::kMaxUidls) {
        try {
            listed_ = *counted.messages == 0 ? std::vector<std::string>{} : pop_.UidlList();
        } catch (...) {
            listed_.reset();
        }
    }
    state_.NbMsg = counted.Shown();
    if (!failed) {
        try {
            pop_.Quit();
        } catch (...) {
        }
    }
    pop_.ClearDeadline();
    return failed;
}

void CheckCycle::ShowIfHidden()
{
    state_.UserVisible = host_.IsWindowVisible();
    if (!state_.UserVisible)
        host_.ShowWindow();
}

void CheckCycle::CheckAccount(bool advance, bool checkAll)
{
    if (state_.SkinSwitching)
        return;
    if (!state_.NetOnline) {
        RefreshDisplay();
        return;
    }
    // A check already runs (this call arrived through its event pump): the
    // shared POP3 session must not be entered twice.
    if (state_.Busy)
        return;
    // The viewer's session is on the shared client: a check would log it
    // into another account under the open viewer.
    if (advance && state_.ViewerSession)
        return;
    if (advance && !AnyActiveAccount())
        return;
    state_.Busy = true;
    bool failed = false;
    lastFailure_ = {};

    if (advance) {
        int next = state_.CurAccount;
        do {
            next = (next < 0 || next + 1 >= accounts_.Count()) ? 0 : next + 1;
        } while (!IsActive(next));
        state_.CurAccount = next;
        TPOPAcc& acc = *accounts_.ObjectAt(next);
        UseAccount(acc);
        listed_.reset();

        host_.PaintStatus(CheckTexts::Checking(acc.acc_name));
        state_.Display.TrayTip = CheckTexts::TrayTip(CheckTexts::Checking(acc.acc_name));
        host_.Render(state_.Display);
        host_.PumpEvents();

        // Events run in the pump (the options dialog, the program's end) may
        // have changed or emptied the account list: look the account up again.
        if (next >= accounts_.Count()) {
            state_.Busy = false;
            return;
        }
        if (TPOPAcc& current = *accounts_.ObjectAt(next); current.web != 0) {
            state_.NbMsg = host_.WebMailCount(current);
            failed = state_.NbMsg < 0;
            if (state_.NbMsg < 0)
                state_.NbMsg = 0;
        } else {
            failed = CheckPop3();
        }
    }

    if (state_.CurAccount < 0 || state_.CurAccount >= accounts_.Count()) {
        // Nothing has been checked yet: only the display is redrawn.
        RefreshDisplay();
        state_.Busy = false;
        return;
    }
    TPOPAcc& acc = *accounts_.ObjectAt(state_.CurAccount);
    DisplayState& d = state_.Display;
    // Only a check that counted tells what is new; a redraw does not.
    const FreshMail fresh = advance && !failed ? NoteSeen(state_.CurAccount) : FreshMail{};
    const Announcement newest{state_.CurAccount, NewMailTracker::MailboxOf(acc), fresh};

    if (checkAll)
        state_.TotalCount += state_.NbMsg;

    if (state_.NbMsg > 0 && !failed) {
        state_.Line.StatusText = CheckTexts::MailCount(acc.acc_name, state_.NbMsg);
        host_.PaintStatus(state_.Line.StatusText);
        d.Tray = TrayPicture::QoGotMail;
        d.FlagMail = true;
        if (checkAll && fresh.count > 0) {
            passMail_.push_back(acc.acc_name);
            passNew_ += fresh.count;
            passNewest_ = newest;
        }
        if (!checkAll) {
            ShowIfHidden();
            if (acc.last_count < state_.NbMsg)
                NewMailSound();
            if (fresh.count > 0)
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
    state_.Busy = false;
    d.TrayTip = CheckTexts::TrayTip(state_.Line.StatusText);
    host_.Render(d);
    if (advance && AccountChecked)
        AccountChecked(state_.CurAccount, failed);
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

FreshMail CheckCycle::NoteSeen(int index)
{
    const std::string mailbox = NewMailTracker::MailboxOf(*accounts_.ObjectAt(index));
    std::optional<std::vector<std::string>> listed = std::move(listed_);
    listed_.reset();
    if (!settings_.notify) {
        SeenMail.Forget(mailbox);
        return {};
    }
    return SeenMail.Checked(mailbox, std::uint32_t(state_.NbMsg), listed ? &*listed : nullptr);
}

void CheckCycle::UseAccount(const TPOPAcc& acc)
{
    pop_.Host = acc.host_name;
    pop_.UserId = acc.user_name;
    pop_.UserPasswd = acc.password;
    pop_.Port = std::to_string(acc.port_number);
    securityText_ = acc.security;
    pop_.PinnedSha256 = acc.cert_sha256;
}

bool CheckCycle::SelectAccount(int index)
{
    if (state_.Busy || state_.ViewerSession || !IsActive(index))
        return false;
    const TPOPAcc& acc = *accounts_.ObjectAt(index);
    const std::optional<TOrnPOP::TSecurity> security = TOrnPOP::ParseSecurity(acc.security);
    if (acc.web != 0 || !security)
        return false;
    UseAccount(acc);
    pop_.Security = *security;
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

void CheckCycle::CheckEveryAccount(bool timersStopped)
{
    passMail_.clear();
    passNew_ = 0;
    state_.TotalCount = 0;
    state_.CurAccount = WatcherState::NoAccount;
    const int active = ActiveAccountCount();
    for (int i = 0; i < active; ++i) {
        if (timersStopped)
            StopTimers();
        CheckAccount(true, true);
        if (timersStopped)
            StartTimers();
    }
}

void CheckCycle::ShowTotal(const std::string& text)
{
    state_.PrevTotal = state_.TotalCount;
    state_.Line.StatusText = text;
    host_.PaintStatus(text);
    state_.Display.Counter = std::to_string(state_.TotalCount);
    host_.Render(state_.Display);
}

void CheckCycle::TimerTimer()
{
    if (state_.Busy || state_.ViewerSession)
        return;
    host_.SetTimer(WatcherTimer::Scroll, false);
    if (settings_.checkall) {
        CheckEveryAccount(false);
        if (state_.TotalCount > 0) {
            ShowIfHidden();
            if (state_.PrevTotal < state_.TotalCount)
                NewMailSound();
        }
        if (passNew_ > 0)
            Announce(passNew_, JoinNames(passMail_), passNewest_);
        ShowTotal(CheckTexts::TickTotal(state_.TotalCount));
    } else {
        CheckAccount(true, false);
    }
    if (host_.IsWindowVisible() && !settings_.disablescroll)
        host_.SetTimer(WatcherTimer::Scroll, true);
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
    CheckAccount(true, false);
    host_.EnableButtons(true);
    StartTimers();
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
        CheckEveryAccount(true);
        // The sound follows the user's own check-all setting, not this pass;
        // the notification follows the mail: what this pass found new is
        // not new at the next.
        if (state_.PrevTotal < state_.TotalCount && settings_.checkall && state_.TotalCount > 0)
            NewMailSound();
        if (passNew_ > 0)
            Announce(passNew_, JoinNames(passMail_), passNewest_);
        ShowTotal(CheckTexts::MenuTotal(state_.TotalCount));
        return;
    }
    if (tag < 0 || tag >= accounts_.Count() || !IsActive(tag))
        return; // the list changed since the menu was built
    state_.CurAccount = tag - 1;
    StopTimers();
    CheckAccount(true, false);
    StartTimers();
}

void CheckCycle::DisconnectClick()
{
    if (!state_.NetOnline)
        return;
    StopTimers();
    try {
        pop_.Quit();
    } catch (...) {
    }
    accounts_.ResetLastCounts();
    state_.NetOnline = false;
    // NbMsg is not reset: the disconnected display shows no mail anyway.
    RefreshDisplay();
    // Dial-up mode would hang up the dialled line here.
}

void CheckCycle::POPError(int /*error*/, const std::string& msg)
{
    std::string name;
    if (state_.CurAccount >= 0 && state_.CurAccount < accounts_.Count())
        name = accounts_.ObjectAt(state_.CurAccount)->acc_name;
    state_.Line.StatusText = CheckTexts::PopError(name, pop_.LastReplyStatus, msg);
    host_.PaintStatus(state_.Line.StatusText);
    state_.Line.RestartScroll = true;
}

std::string CheckCycle::POPRetrieveProgress(int percent, long messageSize)
{
    const int p = std::min(percent, 100);
    const int kb = int(messageSize / 1024);
    host_.PaintStatus(CheckTexts::Retrieving(p, kb));
    return CheckTexts::RetrievingViewerLine(p, kb);
}
