#include "watcher/TMIRLA.h"

#include "platform/DesktopWindows.h"
#include "watcher/core/PopupKiller.h"
#include "watcher/core/WatcherSession.h"

// The main window's side of the pop-up killer: the desktop's window list,
// opened at the first tick (a session that never turns the killer on never
// opens it).

void TMIRLA::POPUPKTimer()
{
    if (!popupKiller_) {
        desktopWindows_ = CreateDesktopWindows();
        popupKiller_ = std::make_unique<PopupKiller>(*desktopWindows_, session_->Lists().KillerList,
                                                     session_->State().KilledCount);
    }
    popupKiller_->POPUPKTimer();
}
