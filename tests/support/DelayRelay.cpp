/*
 * Starts the relay program as a child process that listens on a free loopback port and forwards to
 * the target. A thread reads the child's standard output to keep the current and highest
 * connection counts. The constructor returns once the port accepts connections. The destructor
 * stops the child, then joins the reader, which ends when the pipe closes.
 */
#include "DelayRelay.h"

#include "TestServers.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include <signal.h>
#include <unistd.h>

namespace mirla::test {

DelayRelay::DelayRelay(const std::string& program, int targetPort, int delayMs)
{
    port_ = FreeLoopbackPort();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("no pipe for the relay");
    const std::string listen = std::to_string(port_), to = "127.0.0.1:" + std::to_string(targetPort),
                      delay = std::to_string(delayMs);
    // The child sends its standard output into the pipe and replaces itself with the relay; exit
    // code 127 means execl failed.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execl(program.c_str(), program.c_str(), "--listen", listen.c_str(), "--to", to.c_str(), "--delay-ms",
                delay.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent keeps only the read end, so the reader sees end of file once the child exits.
    out_ = pipeFds[0];
    reader_ = std::thread([this] {
        FILE* in = ::fdopen(out_, "r");
        char line[128];
        while (in && std::fgets(line, sizeof line, in)) {
            int n = 0;
            // Only "connections N" lines count; most_ keeps the highest N seen so far.
            if (std::sscanf(line, "connections %d", &n) == 1) {
                open_ = n;
                if (n > most_)
                    most_ = n;
            }
        }
        if (in)
            std::fclose(in);
    });
    if (pid_ < 0 || !WaitForPort(port_, 10000))
        throw std::runtime_error("the relay did not start: " + program);
}

DelayRelay::~DelayRelay()
{
    // Stopping the child first closes the pipe's write end, so the join below can finish.
    StopServer(pid_);
    if (reader_.joinable())
        reader_.join();
}

}  // namespace mirla::test
