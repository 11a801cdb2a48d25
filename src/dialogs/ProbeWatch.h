#pragma once

#include "dialogs/core/AccountProbe.h"

#include <QObject>

class QTimer;

// A connection probe in the background, seen from a dialog: the probe runs
// on its worker thread and its result arrives here, on the user-interface
// thread, through Finished.
class ProbeWatch : public QObject {
    Q_OBJECT
public:
    explicit ProbeWatch(QObject* parent = nullptr);
    ~ProbeWatch() override;

    void Start(const ProbeTarget& target);
    // Drops the running probe; no Finished for it.
    void Cancel();
    bool Running() const { return runner_.Running(); }
    ProbeRunner& Runner() { return runner_; }

signals:
    void Finished(const ProbeResult& result);

private:
    void Poll();

    ProbeRunner runner_;
    QTimer* poll_ = nullptr;
};
