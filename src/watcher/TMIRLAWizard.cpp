// The first start without Accounts.ini: the new-account wizard runs before
// the window shows. Whatever it ends with, LitConfig then writes
// Accounts.ini, so the next start does not ask again; unless the session
// ended while it ran. An account it added is checked as soon as the window
// is up.
#include "watcher/TMIRLA.h"

#include "config/Settings.h"
#include "dialogs/TAssist.h"
#include "watcher/core/WatcherSession.h"

bool TMIRLA::RunAccountWizard(TAccountList& accounts, uint8_t&)
{
    // No parent: the main window is not on the screen yet, and the wizard
    // is the first thing a new user sees (with its own taskbar entry).
    TAssist wizard(accounts, unsigned(WaitLimitMs(session_->Config().timeout)));
    wizard.exec();
    checkNewAccount_ = accounts.Count() > 0;
    // A session that ended meanwhile (EndSession) ended the wizard's loop
    // too: the start stops here.
    return !endRequested_;
}
