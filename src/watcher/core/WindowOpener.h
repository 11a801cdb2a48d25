#pragma once

#include "watcher/core/AccountWizardOpener.h"
#include "watcher/core/WindowModes.h"

// Opens the program's windows, each told what it is for. The GUI implements
// it once; commands and windows ask it rather than building one another.
class WindowOpener : public AccountWizardOpener {
public:
    virtual bool ViewerOpen() const = 0;
    // Shows the viewer modally and frees it.
    virtual void OpenViewer(const ViewerMode& mode) = 0;
    // The main window's on-top state again, after a modal window.
    virtual void ReapplyOnTop() = 0;
    // Shows a composer modally and frees it. One composer at a time: with
    // one open, files handed over join its list instead.
    virtual void OpenComposer(const ComposeMode& mode) = 0;
    // Shows the options dialog modally; on OK the session takes its values.
    // Nothing checks, scrolls, reminds or closes windows behind it.
    virtual void OpenOptions() = 0;
};
