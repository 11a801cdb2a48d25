#include "watcher/TMIRLA.h"

#include "composer/TQoMail.h"
#include "watcher/core/QoMailTexts.h"
#include "watcher/core/WatcherSession.h"

// The main window's side of writing mail: the new-message command of the
// menu, also run for a file handed over by a second start.

void TMIRLA::NewMailClick()
{
    WatcherState& state = session_->State;
    PaintStatus(QoMailTexts::NewMessage);
    StopTimers();
    if (composer_) {
        // One composer at a time: a second hand-over joins its list.
        if (!state.AttachArg.empty())
            composer_->AddAttachment(state.AttachArg);
        state.AttachArg.clear();
        composer_->raise();
        composer_->activateWindow();
        return;
    }
    // A viewer open as a note window must still be one after the composer,
    // so the session mark comes back as it was.
    const bool sessionClosed = state.SessionClosed;
    const int curAccount = state.CurAccount;
    state.SessionClosed = true;
    state.CurAccount = WatcherState::NoAccount;
    {
        TOrnMsg unused;   // a new message answers nothing
        TQoMail composer(*session_, unused, this);
        composer_ = &composer;
        composer.ClearBody();
        composer.ClearAttachments();
        composer.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        composer.exec();
        composer_ = nullptr;
    }
    state.CurAccount = curAccount;
    state.SessionClosed = sessionClosed;
}
