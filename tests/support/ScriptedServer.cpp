/*
 * Runs a loopback server on its own thread that serves one connection at a time. It greets each
 * client, splits what arrives into CRLF lines and sends back what the answer callback returns for
 * each line. After a reply starting with "354", it gathers a dot-ended data block, stores it under
 * a mutex for Data() and passes "." to the callback as the line. Replies may go out in pieces with
 * pauses; polls every 50 ms check quit_ so the destructor's join can finish.
 */
#include "ScriptedServer.h"
#include "TestServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace mirla::test {

ScriptedServer::ScriptedServer(std::string greeting, Answer answer, int giveUpMs)
    : greeting_(std::move(greeting)), answer_(std::move(answer)), giveUp_(giveUpMs)
{
    fd_ = ListenOnLoopback(&port_);
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer()
{
    // quit_ is set before the join; both loops poll in 50 ms steps, so the thread notices within
    // about that time.
    quit_ = true;
    thread_.join();
    ::close(fd_);
}

std::string ScriptedServer::Data() const
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    return data_;
}

void ScriptedServer::Run()
{
    while (!quit_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        // Each client is served to the end before the next accept, so clients are handled one
        // after another.
        Serve(c);
        ::close(c);
    }
}

bool ScriptedServer::Say(int c, const Reply& r)
{
    const auto start = std::chrono::steady_clock::now();
    // A piece of 0 sends the whole text at once; 10 bytes with piece 4 go out as 4, 4 and 2, with
    // pauseMs before the second and third.
    const std::size_t piece = r.piece ? r.piece : r.text.size();
    for (std::size_t at = 0; at < r.text.size(); at += piece) {
        if (at > 0) {
            // The give-up time counts from the start of this reply and is checked only between
            // pieces.
            if (quit_ || std::chrono::steady_clock::now() - start > giveUp_)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(r.pauseMs));
        }
        const std::size_t n = std::min(piece, r.text.size() - at);
        // MSG_NOSIGNAL turns a closed client into a failed send instead of SIGPIPE; a short send
        // also counts as failure.
        if (::send(c, r.text.data() + at, n, MSG_NOSIGNAL) != ssize_t(n))
            return false;
    }
    return true;
}

void ScriptedServer::Serve(int c)
{
    if (!Say(c, {greeting_}))
        return;
    std::string in;
    bool data = false;
    char buf[16 * 1024];
    while (!quit_) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        // The client closing, or a receive error, ends this connection.
        if (n <= 0)
            return;
        in.append(buf, std::size_t(n));
        // Handles every complete line already buffered; an unfinished line waits for the next
        // receive.
        for (;;) {
            std::string line;
            if (data) {
                // For "A\r\nB\r\n.\r\n", end is 4, so data_ gets "A\r\nB\r\n" and all nine bytes
                // leave the buffer.
                const std::size_t end = in.find("\r\n.\r\n");
                if (end == std::string::npos)
                    break;
                {
                    std::lock_guard<std::mutex> lock(dataMutex_);
                    data_ = in.substr(0, end + 2);
                }
                dataEnded_ = true;
                in.erase(0, end + 5);
                data = false;
                line.push_back('.');
            } else {
                const std::size_t eol = in.find("\r\n");
                if (eol == std::string::npos)
                    break;
                line = in.substr(0, eol);
                in.erase(0, eol + 2);
            }
            const Reply r = answer_(line);
            // Each reply decides the mode: only a reply starting with "354" makes the following
            // bytes a data block.
            data = r.text.rfind("354", 0) == 0;
            if (!Say(c, r))
                return;
        }
    }
}

}  // namespace mirla::test
