/*
 * An event filter on the window waits for its first paint, removes itself, and then, through a
 * queued call, writes the steady-clock time in nanoseconds to the file named by the environment
 * variable before deleting itself. The object is a child of the window, so it goes with the window
 * if no paint ever comes.
 */
#include "app/gui/FirstPaintReport.h"

#include <QEvent>
#include <QMetaObject>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>

void FirstPaintReport::Install(QWidget* window)
{
    const char* file = std::getenv("MIRLA_REPORT_SHOWN");
    // An empty value counts as unset, and the new object is owned by the window as its Qt parent.
    if (file && *file)
        new FirstPaintReport(window, file);
}

FirstPaintReport::FirstPaintReport(QWidget* window, std::string file) : QObject(window), file_(std::move(file))
{
    window->installEventFilter(this);
}

bool FirstPaintReport::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        // Removing the filter here means only the first paint is reported.
        watched->removeEventFilter(this);
        // Queued: the paint and the flush to the screen that follows it in
        // the same repaint pass come first.
        QMetaObject::invokeMethod(this, &FirstPaintReport::Write, Qt::QueuedConnection);
    }
    // Returning false lets the paint reach the window.
    return false;
}

void FirstPaintReport::Write()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // If the file cannot be opened, nothing is reported, but the object still deletes itself.
    if (std::FILE* f = std::fopen(file_.c_str(), "w")) {
        std::fprintf(f, "%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fclose(f);
    }
    deleteLater();
}
