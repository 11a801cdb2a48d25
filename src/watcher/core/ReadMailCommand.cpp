#include "watcher/core/ReadMailCommand.h"

#include "watcher/core/CheckTexts.h"
#include "watcher/core/MailboxCount.h"
#include "watcher/core/ViewerMailbox.h"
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
    // A second double click while the first one's session opens finds no
    // viewer yet, but the session is already the viewer's. While a check
    // runs, its result is about to change the count the viewer would page
    // by: reading waits for it, as the tray does.
    if (windows_.ViewerOpen() || session_.State().ViewerSession || session_.State().Busy) {
        main.EnableButtons(true);
        return;
    }
    if (MailWaiting()) {
        // The buttons come back when reading ends.
        ReadMail();
        return;
    }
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

void ReadMailCommand::ReadMail()
{
    WatcherState& state = session_.State();
    CheckCycleHost& main = session_.Host();

    main.PaintStatus(CheckTexts::ReadingMessage);
    session_.Cycle().StopTimers();
    state.ViewerSession = true;
    state.SessionClosed = false;
    // A notice still waiting for the stopped scroller is not the viewer's:
    // left in place, it would end the session before message 1 shows.
    state.Line.PendingNotice.clear();
    const int account = state.CurAccount;
    // The session and the count come back as an event; until then the
    // window thread goes on and a second double click opens nothing. Only
    // what lives as long as the program is captured: this command is gone
    // by then. The viewer's own fetches are bounded each by the client; a
    // session that is not there shows as the viewer's timeout text.
    WatcherSession& session = session_;
    WindowOpener& windows = windows_;
    auto mailbox = std::make_shared<ViewerMailbox>(
        session.Mail(), *session.Lists().AccountList.ObjectAt(account), session.Mail().Post(),
        [&session](const std::string& status, const std::string& msg) { ViewerMailbox::ShowError(session, status, msg); });
    std::optional<FreshMail> announced;
    if (announced_)
        announced = announced_->mail;
    mailbox->Open(std::uint32_t(WaitLimitMs(session.Config().timeout)), std::move(announced),
                  [&session, &windows, mailbox, account](const ViewerMailbox::Opened& opened) {
                      WatcherState& state = session.State();
                      if (!opened.canceled) {
                          state.NbMsg = opened.count.Shown();
                          windows.OpenViewer(ViewerMode::Mail(account, opened.first));
                          windows.ReapplyOnTop();
                      }
                      // What the viewer deleted is already gone from the
                      // count. The quit runs behind whatever the viewer left
                      // on the line; nothing waits for it.
                      mailbox->Quit();
                      state.ViewerSession = false;
                      session.Cycle().ReadingEnded(account);
                      session.Cycle().StartTimers();
                      session.Host().EnableButtons(true);
                  });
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
