#include "watcher/TMIRLA.h"

#include "dialogs/TConfig.h"
#include "platform/ShellLinks.h"
#include "watcher/core/WatcherSession.h"

// The main window's side of the options dialog: the one place it is built,
// shown modally and freed, and its values taken back through the session.

void TMIRLA::OpenOptions()
{
    // Nothing checks, scrolls, reminds or closes windows behind the dialog.
    StopTimers();
    SetTimer(WatcherTimer::TimeMemo, false);
    SetTimer(WatcherTimer::PopupKiller, false);
    bool accepted = false;
    Settings next;
    {
        TConfig dialog(*session_, *links_, *opener_, *this, this);
        options_ = &dialog;
        dialog.FillOptions();
        accepted = dialog.exec() == QDialog::Accepted;
        options_ = nullptr;
        // After the dialog: its accounts page may have moved the default
        // account.
        next = session_->Config();
        if (accepted) {
            const ShortcutChanges changed = ApplyOptions(dialog.Values(), next);
            if (changed.startup)
                links_->UpdateStartupLink(next.autorun);
            if (changed.sendTo)
                links_->UpdateSendToLink(next.sendto);
        }
    }
    std::string error;
    if (accepted) {
        // The check timer's interval, the reminder and pop-up timers, the
        // hotkeys and the tray follow from the session's effects.
        if (!session_->ChangeSettings(next, SettingsChange::OptionsDialog, &error))
            ShowMessage(error);
    } else {
        // Nothing changed: the settings in force are applied again, so what
        // ran before the dialog runs again.
        session_->ChangeSettings(session_->Config());
    }
    StartTimers();
}
