#include "watcher/TMIRLA.h"

#include "viewer/TMsgList.h"
#include "watcher/core/WatcherSession.h"

#include <QAction>

// The main window's side of reading mail and of note windows: the one place
// a viewer is built, shown modally and freed.

void TMIRLA::OpenViewer(const ViewerMode& mode)
{
    TMsgList viewer(*session_, Skin.data(), *opener_, *this, mode, OnTop->isChecked(), this);
    viewer_ = &viewer;
    viewer.Start();
    viewer.exec();
    viewer_ = nullptr;
    KeepWindowState();
}

void TMIRLA::ReapplyOnTop() { ApplyOnTop(OnTop->isChecked()); }
