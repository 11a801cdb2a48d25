#include "mail/PosixSocket.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on fd until the deadline; returns false on time-out.
// EINTR restarts the wait with what is left of the time.
bool WaitFor(int fd, short events, Clock::time_point deadline, int& error)
{
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
            left = 0;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, int(left));
        if (r > 0) {
            error = 0;
            return true;
        }
        if (r == 0)
            return false;
        if (errno != EINTR) {
            error = errno;
            return true;
        }
    }
}

std::string ErrorText(int code, const char* during)
{
    return std::string(during) + ": " + std::strerror(code);
}

}  // namespace

std::unique_ptr<Socket> MakeDefaultSocket()
{
    return std::make_unique<PosixSocket>();
}

PosixSocket::~PosixSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void PosixSocket::Open(const std::string& hostName, const std::string& address, int port,
                       unsigned timeoutMs)
{
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    std::string node = address;
    if (!address.empty()) {
        hints.ai_flags = AI_NUMERICHOST;
    } else {
        node = hostName;
        if (events.OnLookup)
            events.OnLookup();
    }
    if (node.empty())
        throw SocketError(EDESTADDRREQ, "No host given.");
    std::string service = std::to_string(port);
    hints.ai_flags |= AI_NUMERICSERV;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(node.c_str(), service.c_str(), &hints, &list);
    if (rc != 0)
        throw SocketError(rc == EAI_SYSTEM ? errno : EHOSTUNREACH,
                          "Cannot resolve " + node + ": " + ::gai_strerror(rc));

    if (events.OnConnecting)
        events.OnConnecting();
    // One deadline for the whole attempt, whichever addresses it tries.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int lastError = ECONNREFUSED;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (r < 0 && errno == EINPROGRESS) {
            int waitError = 0;
            if (!WaitFor(fd, POLLOUT, deadline, waitError)) {
                lastError = ETIMEDOUT;
                ::close(fd);
                break;
            }
            int soError = waitError;
            socklen_t len = sizeof soError;
            if (soError == 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) < 0)
                soError = errno;
            r = soError == 0 ? 0 : -1;
            errno = soError;
        }
        if (r == 0) {
            fd_ = fd;
            break;
        }
        lastError = errno;
        ::close(fd);
    }
    ::freeaddrinfo(list);
    if (fd_ < 0)
        throw SocketError(lastError, ErrorText(lastError, ("connect to " + node).c_str()));
    if (events.OnConnect)
        events.OnConnect();
}

std::size_t PosixSocket::Send(const char* data, std::size_t count, unsigned timeoutMs)
{
    if (fd_ < 0)
        return 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::send(fd_, data + done, count - done, MSG_NOSIGNAL);
        if (n > 0) {
            // The time-out bounds the whole call: a peer taking a byte now
            // and then must not hold it for good (the caller sends large
            // data in pieces and judges the pace between them).
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int waitError = 0;
            if (!WaitFor(fd_, POLLOUT, deadline, waitError))
                Fail(ETIMEDOUT, "send");
            if (waitError)
                Fail(waitError, "send");
            continue;
        }
        Fail(n < 0 ? errno : EPIPE, "send");
    }
    return done;
}

long PosixSocket::Receive(char* buffer, std::size_t maximum, unsigned timeoutMs)
{
    if (fd_ < 0)
        return 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, maximum, 0);
        if (n > 0)
            return long(n);
        if (n == 0) {
            Close();
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            Fail(errno, "receive");
        int waitError = 0;
        if (!WaitFor(fd_, POLLIN, deadline, waitError))
            return kTimedOut;
        if (waitError)
            Fail(waitError, "receive");
    }
}

void PosixSocket::Close()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    if (events.OnDisconnect)
        events.OnDisconnect();
}

std::string PosixSocket::LocalHostName() const
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

void PosixSocket::Fail(int code, const char* during)
{
    if (events.OnError)
        events.OnError(code);
    Close();
    throw SocketError(code, ErrorText(code, during));
}
