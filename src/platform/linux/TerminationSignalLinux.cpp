/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal requested: the handler writes the signal
 * number to one end of a nonblocking socket pair, and a notifier on the other end, run by the
 * event loop, drains it and emits.
 */
#include "platform/TerminationSignal.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written from the signal handler: only async-signal-safe calls there.
int g_pipe[2] = {-1, -1};

void OnSignal(int signo)
{
    const char c = char(signo);
    // The result is ignored: a full pair drops only bytes whose wakeup is already pending.
    ssize_t ignored = ::write(g_pipe[1], &c, 1);
    (void)ignored;
}

class TerminationSignalLinux final : public TerminationSignal {
public:
    TerminationSignalLinux(QObject* parent, int readFd) : TerminationSignal(parent)
    {
        notifier_ = new QSocketNotifier(readFd, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this, readFd] {
            char buffer[16];
            // Drains every waiting byte, so several signals before one wakeup give a single emit.
            while (::read(readFd, buffer, sizeof buffer) > 0) {
            }
            emit requested();
        });
    }

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace

TerminationSignal* TerminationSignal::Install(QObject* parent)
{
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return nullptr;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT, SIGHUP})
        if (::sigaction(signo, &sa, nullptr) != 0)
            return nullptr;
    return new TerminationSignalLinux(parent, g_pipe[0]);
}
