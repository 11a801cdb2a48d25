#pragma once

#include "WaitUntil.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// A private X server (Xvfb) on a display number it picks itself, optionally
// with a window manager (openbox) and a system tray (trayer), for tests that
// need real windows, grabs and a notification area. Everything started here
// is stopped by the destructor, by process id.
class XServer {
public:
    struct Options {
        bool windowManager = false;
        bool tray = false;
        std::string screen = "1024x768x24";
    };
    explicit XServer(Options options);
    XServer() : XServer(Options{}) {}
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Display() const { return display_; } // ":N"
    const std::string& Error() const { return error_; }

    // Runs a command line with DISPLAY set to this server; returns its exit
    // status (-1 when it did not end normally) and, if asked, its stdout.
    int Run(const std::string& command, std::string* output = nullptr) const;
    // Starts a client of this server in the background with `env` added to
    // its environment, its output and errors going to `outputFile` (or
    // nowhere); Stop or the destructor stops it.
    using Environment = std::vector<std::pair<std::string, std::string>>;
    pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile = "", const Environment& env = {});
    // SIGTERM, then SIGKILL after `graceMs`; nothing for a pid not started
    // here or already stopped. The exit status when the process ended by
    // itself within `graceMs`, else -1 (killed, by a signal, or not ours).
    int Stop(pid_t pid, int graceMs = 5000);
    // The X server's own process (its CPU time is measured by benchmarks).
    pid_t ServerPid() const { return children_.empty() ? -1 : children_.front(); }

private:
    static int Terminate(pid_t pid, int graceMs);
    bool WaitFor(const std::string& command, int timeoutMs) const;

    bool ok_ = false;
    std::string display_;
    std::string error_;
    std::vector<pid_t> children_;
};

// The tests of real windows wait with the shared helper.
using mirla::test::WaitUntil;
