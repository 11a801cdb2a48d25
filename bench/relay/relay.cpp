// mirla-bench-relay: a TCP relay that holds every chunk it passes on for a
// fixed time in each direction, so benchmarks on loopback see the round
// trips of a real network. Standard C++ and POSIX only.
//
//   mirla-bench-relay --listen PORT --to HOST:PORT --delay-ms N
//
// Listens on 127.0.0.1:PORT; each connection accepted there gets one of its
// own to HOST:PORT, and whatever either side sends reaches the other N ms
// after it arrived, in order (a round trip costs 2N ms). An end of stream
// is passed on with the same delay. Any number of connections at once, all
// on one thread. The TCP handshakes themselves are not delayed: a connect
// through the relay costs no round trip, a real one costs one.
// Runs until killed; prints "listening on PORT" once it accepts, then
// "connections N" whenever the number of open connections changes (tests
// see from it how many connections a client had open at once).

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    Clock::time_point due;
    std::string bytes;  // empty: the sender ended its stream
};

// One direction: what was read from `from` waits in `queue` until due, then
// goes to `to`.
struct Direction {
    int from = -1, to = -1;
    std::deque<Chunk> queue;
    std::size_t sent = 0;  // of the front chunk
    bool readEnded = false, writeEnded = false;
};

struct Pair {
    Direction up, down;  // client to server, server to client
    bool Done() const { return up.writeEnded && down.writeEnded; }
};

void SetNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int ConnectTo(const std::string& host, const std::string& port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd >= 0 && ::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    return fd;
}

// Reads what is there into the queue, due `delay` from now.
void Read(Direction& d, std::chrono::milliseconds delay)
{
    char buffer[65536];
    ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
    if (n > 0) {
        if (!d.writeEnded)
            d.queue.push_back({Clock::now() + delay, std::string(buffer, std::size_t(n))});
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        d.readEnded = true;
        if (!d.writeEnded)
            d.queue.push_back({Clock::now() + delay, {}});
    }
}

// Writes the chunks that are due, as far as the peer takes them.
void Write(Direction& d)
{
    const auto now = Clock::now();
    while (!d.writeEnded && !d.queue.empty() && d.queue.front().due <= now) {
        Chunk& c = d.queue.front();
        if (c.bytes.empty()) {
            ::shutdown(d.to, SHUT_WR);
            d.writeEnded = true;
            d.queue.clear();
            return;
        }
        ssize_t n = ::send(d.to, c.bytes.data() + d.sent, c.bytes.size() - d.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return;
            d.writeEnded = true;  // the receiver is gone; drop the rest
            d.queue.clear();
            return;
        }
        d.sent += std::size_t(n);
        if (d.sent < c.bytes.size())
            return;
        d.sent = 0;
        d.queue.pop_front();
    }
}

int Usage()
{
    std::fprintf(stderr, "usage: mirla-bench-relay --listen PORT --to HOST:PORT --delay-ms N\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string listenPort, target;
    long delayMs = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--listen")
            listenPort = argv[i + 1];
        else if (key == "--to")
            target = argv[i + 1];
        else if (key == "--delay-ms")
            delayMs = std::strtol(argv[i + 1], nullptr, 10);
        else
            return Usage();
    }
    const std::size_t colon = target.rfind(':');
    if (argc % 2 == 0 || listenPort.empty() || colon == std::string::npos || delayMs < 0)
        return Usage();
    const std::string host = target.substr(0, colon), port = target.substr(colon + 1);
    const std::chrono::milliseconds delay(delayMs);
    std::signal(SIGPIPE, SIG_IGN);

    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(std::atoi(listenPort.c_str())));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 64) != 0) {
        std::fprintf(stderr, "mirla-bench-relay: cannot listen on %s: %s\n", listenPort.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("listening on %s\n", listenPort.c_str());
    std::fflush(stdout);

    std::list<Pair> pairs;
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        std::vector<Direction*> owners{nullptr};
        auto wake = Clock::time_point::max();
        for (Pair& p : pairs)
            for (Direction* d : {&p.up, &p.down}) {
                short events = d->readEnded ? 0 : POLLIN;
                if (!d->writeEnded && !d->queue.empty()) {
                    if (d->queue.front().due <= Clock::now())
                        fds.push_back({d->to, POLLOUT, 0}), owners.push_back(d);
                    else if (d->queue.front().due < wake)
                        wake = d->queue.front().due;
                }
                if (events)
                    fds.push_back({d->from, events, 0}), owners.push_back(d);
            }
        int timeout = -1;
        if (wake != Clock::time_point::max())
            timeout = int(std::max<long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count() + 1));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return 1;

        if (fds[0].revents & POLLIN) {
            int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                int server = ConnectTo(host, port);
                if (server < 0) {
                    ::close(client);
                } else {
                    SetNonBlocking(client);
                    SetNonBlocking(server);
                    Pair& p = pairs.emplace_back();
                    p.up.from = p.down.to = client;
                    p.up.to = p.down.from = server;
                    std::printf("connections %zu\n", pairs.size());
                    std::fflush(stdout);
                }
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            Direction& d = *owners[i];
            if (fds[i].fd == d.from && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                Read(d, delay);
        }
        for (auto it = pairs.begin(); it != pairs.end();) {
            Write(it->up);
            Write(it->down);
            if (it->Done()) {
                ::close(it->up.from);
                ::close(it->up.to);
                it = pairs.erase(it);
                std::printf("connections %zu\n", pairs.size());
                std::fflush(stdout);
            } else {
                ++it;
            }
        }
    }
}
