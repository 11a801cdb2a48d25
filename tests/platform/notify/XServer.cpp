/*
 * Starts a private Xvfb in a child process, learns its display number through a pipe, then
 * optionally starts openbox and trayer as its clients and waits until each answers. Every process
 * started here is added to children_ with the server first, so ServerPid reads the front and the
 * destructor stops them newest first. Run executes shell lines through popen with DISPLAY
 * prefixed, WaitFor retries Run until it exits 0, and Spawn forks background clients. The
 * constructor sets error_ at the first step that fails and returns, leaving ok_ false.
 */
#include "XServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

XServer::XServer(Options options)
{
    // fds[0] is the read end kept here; fds[1] is the write end whose number Xvfb gets on its
    // command line.
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return;
    }
    // -displayfd: Xvfb picks a free display number and writes it to us, so
    // parallel tests never race for the same number.
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        // Xvfb's output and errors are discarded. The pipe's write end stays open across exec, so
        // Xvfb can write the number into it.
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", options.screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Exit code 127 if exec fails; the parent then reads end of file and reports "Xvfb did not
        // start".
        _exit(127);
    }
    // The parent's copy of the write end must go, or read would never see end of file when Xvfb
    // exits without writing.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        error_ = "fork failed";
        return;
    }
    // The server comes first in children_, which ServerPid and the reverse-order destructor rely
    // on.
    children_.push_back(pid);
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&pfd, 1, 200) > 0) {
            char buf[16];
            // The number may arrive in pieces; reading stops at the newline, at end of file or on
            // error, and poll's 200 ms timeout lets the 15 s deadline be checked.
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, std::size_t(n));
            if (number.find('\n') != std::string::npos)
                break;
        }
    }
    close(fds[0]);
    // For example, "5\n" becomes "5" and display_ becomes ":5".
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (number.empty()) {
        error_ = "Xvfb did not start";
        return;
    }
    display_ = ":" + number;

    if (options.windowManager) {
        // The root property appears once a window manager has claimed the screen; xprop then
        // prints "window id".
        Spawn({"openbox", "--sm-disable"});
        if (!WaitFor("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'", 10000)) {
            error_ = "openbox did not start";
            return;
        }
        // It claims the screen before it has finished starting, and a window
        // mapped in between can stay unmapped for good. Once it switches
        // desktops on request, its event loop runs.
        for (const char* desktop : {"1", "0"})
            if (!WaitFor(std::string("sh -c 'xdotool set_desktop ") + desktop + " && test $(xdotool get_desktop) = " +
                             desktop + "'",
                         10000)) {
                error_ = "openbox did not finish starting";
                return;
            }
    }
    if (options.tray) {
        // A 120x24 pixel dock at the top right; WaitFor finds it by its window class name.
        Spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
               "--heighttype", "pixel", "--height", "24", "--SetDockType", "true"});
        if (!WaitFor("xdotool search --classname trayer", 10000)) {
            error_ = "trayer did not start";
            return;
        }
    }
    ok_ = true;
}

XServer::~XServer()
{
    // Stop the helpers before the server they talk to.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        Terminate(*it, 1000);
}

int XServer::Terminate(pid_t pid, int graceMs)
{
    // Polls waitpid every 20 ms for up to graceMs. Reaping here also keeps the child from
    // lingering as a zombie.
    kill(pid, SIGTERM);
    int status = 0;
    if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, graceMs, 20))
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    kill(pid, SIGKILL);
    // After SIGKILL, the blocking wait reaps the process before returning.
    waitpid(pid, nullptr, 0);
    return -1;
}

int XServer::Stop(pid_t pid, int graceMs)
{
    const auto it = std::find(children_.begin(), children_.end(), pid);
    // Only pids listed here are signalled. A pid of 0 or below would make kill signal whole
    // process groups.
    if (pid <= 0 || it == children_.end())
        return -1;
    // The pid is removed before stopping it, so the destructor never signals it again.
    children_.erase(it);
    return Terminate(pid, graceMs);
}

pid_t XServer::Spawn(const std::vector<std::string>& argv, const std::string& outputFile, const Environment& env)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display_.c_str(), 1);
        // These are set after DISPLAY, so an entry in env can override it.
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        int devnull = open("/dev/null", O_RDWR);
        // Output goes to the given file, created with mode 0600 and truncated, or else to
        // /dev/null.
        int out = outputFile.empty() ? devnull : open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // A failed fork returns -1, which is not recorded.
    if (pid > 0)
        children_.push_back(pid);
    return pid;
}

int XServer::Run(const std::string& command, std::string* output) const
{
    // A prefixed assignment reaches only the first command of a pipeline. That is the xprop in
    // "xprop … | grep", and the sh that runs the xdotool pair.
    std::string line = "DISPLAY=" + display_ + " " + command;
    if (!output)
        line = "(" + line + ") >/dev/null 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return -1;
    char buf[4096];
    size_t n;
    // Reading to end of file lets the command finish writing before pclose waits for it.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        if (output)
            output->append(buf, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool XServer::WaitFor(const std::string& command, int timeoutMs) const
{
    // Output is not captured; only the exit status counts.
    return WaitUntil([&] { return Run(command) == 0; }, timeoutMs);
}
