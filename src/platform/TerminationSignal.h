#pragma once

#include <QObject>

// Turns the system's polite requests to end the program (SIGTERM, SIGINT,
// SIGHUP on Linux) into a Qt signal on the UI thread, so they take the same
// orderly shutdown as the Exit command.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    // One per process; installs the handlers. Null when that fails.
    static TerminationSignal* Install(QObject* parent);

signals:
    void requested();

protected:
    explicit TerminationSignal(QObject* parent) : QObject(parent) {}
};
