#include "watcher/TMIRLA.h"

#include "composer/TQoMail.h"
#include "viewer/TMsgList.h"
#include "composer/core/QoMailTexts.h"
#include "watcher/core/WatcherSession.h"

// The main window's side of writing mail: the one place a composer is built,
// shown modally and freed, for the menu's new message, a file handed over by
// a second start, and a reply from the viewer.

void TMIRLA::NewMailClick() { OpenComposer(ComposeMode::New()); }

void TMIRLA::OpenComposer(const ComposeMode& mode)
{
    PaintStatus(QoMailTexts::NewMessage);
    StopTimers();
    if (composer_) {
        // One composer at a time: a second hand-over joins its list.
        for (const std::string& file : mode.files)
            composer_->AddAttachment(file);
        composer_->raise();
        composer_->activateWindow();
        return;
    }
    // Over the viewer when a reply comes from it; the main window's own
    // composer stays above other programs, as the main window may.
    QWidget* parent = viewer_ ? static_cast<QWidget*>(viewer_) : this;
    TQoMail composer(*session_, mode, parent);
    composer_ = &composer;
    composer.ClearBody();
    composer.ClearAttachments();
    if (parent == this)
        composer.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    composer.exec();
    composer_ = nullptr;
}
