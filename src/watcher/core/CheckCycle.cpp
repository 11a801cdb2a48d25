#include "watcher/core/CheckCycle.h"

#include "config/Settings.h"
#include "config/StringLists.h"
#include "mail/OrnPOP3.h"
#include "watcher/core/CheckTexts.h"

#include <algorithm>

CheckCycle::CheckCycle(WatcherState& state, Settings& settings, TAccountList& accounts, TOrnPOP& pop,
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

TrayPicture CheckCycle::IdleTrayPicture() const
{
    return settings_.pkiller ? TrayPicture::QoDis : TrayPicture::QoCon;
}

void CheckCycle::ConnectLine()
{
    host_.StopTimers();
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
            host_.SetTrayTip(CheckTexts::TrayTip(CheckTexts::Connected));
            host_.RefreshDisplay();
        } else {
            state_.Line.PendingNotice = CheckTexts::CheckYourConnection;
            state_.Line.RestartScroll = true;
        }
        host_.ResetScrollTicks();
        state_.Line.ScrollHold = true;
        // A zero interval would make the timer fire without pause and hammer
        // the server; a huge one would overflow. The options allow 1 to 120.
        host_.SetCheckInterval(std::clamp(settings_.minutes, 1, 35000) * 60000);
    }
    host_.StartTimers();
    if (!state_.HasActiveAccount)
        host_.EnableCheckTimer(false); // no account to check: no ticks
}

bool CheckCycle::CheckPop3()
{
    // Every step can meet a dead server; any exception is a failed check,
    // never an escape that would leave Busy set for good.
    bool failed = false;
    try {
        pop_.Connect();
        failed = pop_.Failed;
    } catch (...) {
        failed = true;
    }
    host_.PumpEvents();
    if (!failed) {
        try {
            failed = !pop_.Login();
        } catch (...) {
            failed = true;
        }
    }
    if (!failed) {
        try {
            pop_.Stat();
        } catch (...) {
            // A failing STAT counts as a check without mail.
        }
    }
    state_.NbMsg = failed ? 0 : int(pop_.MailCount);
    if (!failed) {
        try {
            pop_.Quit();
        } catch (...) {
        }
    }
    return failed;
}

void CheckCycle::ShowIfHidden()
{
    state_.UserVisible = host_.IsWindowVisible();
    if (!state_.UserVisible)
        host_.ShowWindow();
}

void CheckCycle::CheckAccount(bool advance)
{
    if (state_.SkinSwitching)
        return;
    if (!state_.NetOnline) {
        host_.RefreshDisplay();
        return;
    }
    // A check already runs (this call arrived through its event pump): the
    // shared POP3 session must not be entered twice.
    if (state_.Busy)
        return;
    if (advance && !AnyActiveAccount())
        return;
    state_.Busy = true;
    bool failed = false;

    if (advance) {
        int next = state_.CurAccount;
        do {
            next = (next < 0 || next + 1 >= accounts_.Count()) ? 0 : next + 1;
        } while (!IsActive(next));
        state_.CurAccount = next;
        TPOPAcc& acc = *accounts_.ObjectAt(next);

        pop_.Host = acc.host_name;
        pop_.UserId = acc.user_name;
        pop_.UserPasswd = acc.password;
        pop_.Port = std::to_string(acc.port_number);

        host_.PaintStatus(CheckTexts::Checking(acc.acc_name));
        host_.SetTrayTip(CheckTexts::TrayTip(CheckTexts::Checking(acc.acc_name)));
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
        host_.RefreshDisplay();
        state_.Busy = false;
        return;
    }
    TPOPAcc& acc = *accounts_.ObjectAt(state_.CurAccount);

    if (settings_.checkall)
        state_.TotalCount += state_.NbMsg;

    if (state_.NbMsg > 0 && !failed) {
        state_.Line.StatusText = CheckTexts::MailCount(acc.acc_name, state_.NbMsg);
        host_.PaintStatus(state_.Line.StatusText);
        host_.SetTrayIcon(TrayPicture::QoGotMail);
        host_.ShowFlag(true);
        if (!settings_.checkall) {
            ShowIfHidden();
            if (settings_.playsnd && acc.last_count < state_.NbMsg && !settings_.wavsnd.empty())
                host_.PlaySound(settings_.wavsnd);
        }
    } else {
        state_.Line.StatusText = failed ? CheckTexts::CheckFailed(acc.acc_name) : CheckTexts::NoMail(acc.acc_name);
        host_.PaintStatus(state_.Line.StatusText);
        if (!settings_.checkall || state_.TotalCount == 0) {
            host_.ShowFlag(false);
            host_.SetTrayIcon(IdleTrayPicture());
        }
        // Dial-up mode would re-test the modem line here and go offline when
        // it dropped; a LAN never drops.
    }
    host_.PaintCount(std::to_string(state_.NbMsg));
    // Also on a redraw (after the viewer deleted mail), so the next check
    // compares against what is left.
    acc.last_count = failed ? -1 : state_.NbMsg;
    state_.Line.ScrollPause = 0;
    state_.Line.ScrollHold = true;
    state_.Busy = false;
    host_.SetTrayTip(CheckTexts::TrayTip(state_.Line.StatusText));
    if (advance && AccountChecked)
        AccountChecked(state_.CurAccount, failed);
}

void CheckCycle::TimerTimer()
{
    if (state_.Busy)
        return;
    host_.EnableScrollTimer(false);
    if (settings_.checkall) {
        state_.TotalCount = 0;
        state_.CurAccount = WatcherState::NoAccount;
        const int active = ActiveAccountCount();
        for (int i = 0; i < active; ++i)
            CheckAccount(true);
        if (state_.TotalCount > 0) {
            ShowIfHidden();
            if (settings_.playsnd && state_.PrevTotal < state_.TotalCount && !settings_.wavsnd.empty())
                host_.PlaySound(settings_.wavsnd);
        }
        state_.PrevTotal = state_.TotalCount;
        state_.Line.StatusText = CheckTexts::TickTotal(state_.TotalCount);
        host_.PaintStatus(state_.Line.StatusText);
        host_.PaintCount(std::to_string(state_.TotalCount));
    } else {
        CheckAccount(true);
    }
    if (host_.IsWindowVisible() && !settings_.disablescroll)
        host_.EnableScrollTimer(true);
}

void CheckCycle::RefreshBtnLeftPress()
{
    if (state_.Busy)
        return;
    host_.StopTimers();
    host_.DisableButtons();
    const bool checkall = settings_.checkall;
    settings_.checkall = false;
    CheckAccount(true);
    state_.UserVisible = true;
    host_.EnableButtons();
    host_.StartTimers();
    settings_.checkall = checkall;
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
    if (!state_.NetOnline || state_.Busy || tag == SeparatorTag)
        return;
    if (tag == CheckAllTag) {
        state_.CurAccount = WatcherState::NoAccount;
        const bool checkall = settings_.checkall;
        settings_.checkall = true;
        state_.TotalCount = 0;
        const int active = ActiveAccountCount();
        for (int i = 0; i < active; ++i) {
            host_.StopTimers();
            CheckAccount(true);
            host_.StartTimers();
        }
        settings_.checkall = checkall;
        if (state_.PrevTotal < state_.TotalCount && settings_.checkall && settings_.playsnd &&
            state_.TotalCount > 0 && !settings_.wavsnd.empty())
            host_.PlaySound(settings_.wavsnd);
        state_.PrevTotal = state_.TotalCount;
        state_.Line.StatusText = CheckTexts::MenuTotal(state_.TotalCount);
        host_.PaintStatus(state_.Line.StatusText);
        host_.PaintCount(std::to_string(state_.TotalCount));
        return;
    }
    if (tag < 0 || tag >= accounts_.Count() || !IsActive(tag))
        return; // the list changed since the menu was built
    state_.CurAccount = tag - 1;
    const bool checkall = settings_.checkall;
    settings_.checkall = false;
    host_.StopTimers();
    CheckAccount(true);
    settings_.checkall = checkall;
    host_.StartTimers();
}

void CheckCycle::DisconnectClick()
{
    if (!state_.NetOnline)
        return;
    host_.StopTimers();
    try {
        pop_.Quit();
    } catch (...) {
    }
    accounts_.ResetLastCounts();
    state_.NetOnline = false;
    // NbMsg is not reset: the disconnected display shows no mail anyway.
    host_.RefreshDisplay();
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
