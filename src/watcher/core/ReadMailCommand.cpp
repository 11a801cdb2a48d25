#include "watcher/core/ReadMailCommand.h"

#include "watcher/core/CheckTexts.h"
#include "watcher/core/MailboxCount.h"
#include "watcher/core/WatcherSession.h"

#include <algorithm>

ReadMailCommand::ReadMailCommand(WatcherSession& session, WindowOpener& windows)
    : session_(session), windows_(windows)
{
}

bool ReadMailCommand::MailWaiting() const
{
    const WatcherState& state = session_.State();
    const TAccountList& accounts = session_.Lists().AccountList;
    if (state.NbMsg <= 0 || !state.NetOnline || state.CurAccount < 0 || state.CurAccount >= accounts.Count())
        return false;
    const TPOPAcc* acc = accounts.ObjectAt(state.CurAccount);
    return acc && acc->web == 0;
}

void ReadMailCommand::FLAGDblClick()
{
    CheckCycleHost& main = session_.Host();
    main.EnableButtons(false);
    main.PaintStatus(session_.State().Line.StatusText);
    // A second double click in the pump of the first one's connect finds no
    // viewer yet, but the session is already the viewer's.
    if (windows_.ViewerOpen() || session_.State().ViewerSession) {
        main.EnableButtons(true);
        return;
    }
    if (MailWaiting())
        ReadMail();
    else
        Notepad();
    main.EnableButtons(true);
}

bool ReadMailCommand::ReadAnnounced()
{
    const CheckCycle::Announcement a = session_.Cycle().LastAnnouncement();
    const TAccountList& accounts = session_.Lists().AccountList;
    // The options may have changed the list since: the place must still
    // hold that mailbox.
    const TPOPAcc* acc = a.account >= 0 && a.account < accounts.Count() ? accounts.ObjectAt(a.account) : nullptr;
    if (a.mail.count <= 0 || !acc || acc->web != 0 || NewMailTracker::MailboxOf(*acc) != a.mailbox)
        return false;
    if (a.account != session_.State().CurAccount && (windows_.ViewerOpen() || !session_.Cycle().SelectAccount(a.account)))
        return false;
    announced_ = a;
    FLAGDblClick();
    announced_.reset();
    return true;
}

int ReadMailCommand::FirstMessage(int count)
{
    TOrnPOP& pop = session_.POP();
    if (!announced_ || count == 0)
        return 1;
    const FreshMail mail = announced_->mail;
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

void ReadMailCommand::ReadMail()
{
    WatcherState& state = session_.State();
    TOrnPOP& pop = session_.POP();
    CheckCycleHost& main = session_.Host();

    main.PaintStatus(CheckTexts::ReadingMessage);
    session_.Cycle().StopTimers();
    state.ViewerSession = true;
    state.SessionClosed = false;
    // A notice still waiting for the stopped scroller is not the viewer's:
    // left in place, it would end the session before message 1 shows.
    state.Line.PendingNotice.clear();
    main.PumpEvents();
    // The viewer's own fetches are bounded each by the client. A session
    // that is not there shows as the viewer's timeout text.
    state.NbMsg = OpenAndCount(pop, [&main] { main.PumpEvents(); }).Shown();
    windows_.OpenViewer(ViewerMode::Mail(state.CurAccount, FirstMessage(state.NbMsg)));
    windows_.ReapplyOnTop();
    if (!state.SessionClosed) {
        // What the viewer deleted is gone from the count.
        state.NbMsg = ShownCount(pop.MailCount());
        try {
            pop.Quit();
        } catch (const std::exception&) {
        }
    }
    state.ViewerSession = false;
    session_.Cycle().CheckAccount(false, false);
    session_.Cycle().StartTimers();
}

void ReadMailCommand::Notepad()
{
    session_.State().SessionClosed = true;
    session_.Cycle().StopTimers();
    session_.Host().PaintStatus(CheckTexts::Notepad);
    // Offline the double click cannot read mail; the note window says so
    // rather than opening empty without a word.
    const WatcherState& state = session_.State();
    windows_.OpenViewer(
        ViewerMode::Note(state.CurAccount, {}, state.NetOnline ? std::string() : std::string(CheckTexts::OfflineNote)));
    windows_.ReapplyOnTop();
    session_.Cycle().StartTimers();
}
