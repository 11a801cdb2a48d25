#include "watcher/TMIRLA.h"

#include "viewer/TMsgList.h"
#include "watcher/core/WatcherSession.h"

#include <QAction>

// The main window's side of reading mail: the viewer, shown modally over
// the session that ReadMailCommand opened (or as a note window).

void TMIRLA::RunViewer(bool mailMode, int first, const std::string& notice)
{
    TMsgList viewer(*session_, Skin.data(), *opener_, OnTop->isChecked(), this);
    viewer_ = &viewer;
    viewer.ShowNotice(notice);
    if (mailMode)
        viewer.ShowFirst(first);
    viewer.exec();
    viewer_ = nullptr;
    KeepWindowState();
}

void TMIRLA::ReapplyOnTop() { ApplyOnTop(OnTop->isChecked()); }
