/*
 * Start launches the runner's probe and a 50 ms timer. Each tick asks Take for a result, and the
 * first one stops the timer and is emitted once as Finished. Cancel stops the runner and the
 * timer.
 */
#include "dialogs/ProbeWatch.h"

#include <QTimer>

ProbeWatch::ProbeWatch(QObject* parent) : QObject(parent), poll_(new QTimer(this))
{
    poll_->setInterval(50);
    connect(poll_, &QTimer::timeout, this, &ProbeWatch::Poll);
}

ProbeWatch::~ProbeWatch() = default;

void ProbeWatch::Start(const ProbeTarget& target)
{
    runner_.Start(target);
    poll_->start();
}

void ProbeWatch::Cancel()
{
    runner_.Cancel();
    poll_->stop();
}

void ProbeWatch::Poll()
{
    std::optional<ProbeResult> result = runner_.Take();
    if (!result)
        return;
    poll_->stop();
    emit Finished(*result);
}
