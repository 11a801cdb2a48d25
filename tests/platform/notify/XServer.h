#pragma once

#include <string>
#include <sys/types.h>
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
    // Starts a client of this server in the background, its output going to
    // `outputFile` (or nowhere); the destructor stops it.
    pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile = "");
    // The X server's own process (its CPU time is measured by benchmarks).
    pid_t ServerPid() const { return children_.empty() ? -1 : children_.front(); }

private:
    bool WaitFor(const std::string& command, int timeoutMs) const;

    bool ok_ = false;
    std::string display_;
    std::string error_;
    std::vector<pid_t> children_;
};
