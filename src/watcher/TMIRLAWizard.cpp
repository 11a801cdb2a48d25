// The new-account wizard: the one place it is built, shown modally and
// freed, for the first start without Accounts.ini and for the options
// dialog's accounts page.
#include "watcher/TMIRLA.h"

#include "config/Settings.h"
#include "dialogs/TAssist.h"
#include "watcher/core/WatcherSession.h"

bool TMIRLA::OpenAccountWizard(TAccountList& accounts)
{
    // Over the options dialog when its accounts page asks. At the first
    // start no parent: the main window is not on the screen yet, and the
    // wizard is the first thing a new user sees (with its own taskbar
    // entry).
    TAssist wizard(accounts, unsigned(WaitLimitMs(session_->Config().timeout)), options_);
    wizard.exec();
    return wizard.Done();
}

// The first start: the wizard runs before the window shows. Whatever it
// ends with, LitConfig then writes Accounts.ini, so the next start does not
// ask again; unless the session ended while it ran. An account it added is
// checked as soon as the window is up.
bool TMIRLA::RunAccountWizard(TAccountList& accounts, uint8_t&)
{
    OpenAccountWizard(accounts);
    checkNewAccount_ = accounts.Count() > 0;
    // A session that ended meanwhile (EndSession) ended the wizard's loop
    // too: the start stops here.
    return !endRequested_;
}
