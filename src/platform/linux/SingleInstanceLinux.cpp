#include "platform/linux/SingleInstanceLinux.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// A folder only we can enter: a real directory (not a symlink), owned by
// us, closed to group and others. Created when missing. `tighten`: one of
// ours that others may enter is closed rather than refused; only where its
// parent is private, so that nobody else can have put anything into it.
bool EnsurePrivateFolder(const std::string& path, bool tighten, std::string& error)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = ErrnoText("cannot create " + path);
        return false;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoText("cannot open " + path);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 077) != 0)
        ok = tighten && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!ok)
        error = path + " is not a private folder of this user";
    return ok;
}

// The last resort when the shared temporary folder's entry is taken: a
// folder in the user's own cache, the same for every start of this user on
// this host (a home shared between hosts must not join their instances).
std::string HomeFolder(const std::string& name)
{
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/')
        home = h;
    else if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    if (home.empty())
        return {};
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        std::strcpy(host, "localhost");
    for (char* c = host; *c; ++c)
        if (*c == '/')
            *c = '_';
    const std::string cache = home + "/.cache";
    ::mkdir(cache.c_str(), 0700);
    return cache + "/" + name + "-" + host;
}

bool PeerIsUs(int fd)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ::geteuid();
}

int RemainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

bool SendAll(int fd, const char* data, std::size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, RemainingMs(deadline));
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            return false;
        }
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

std::unique_ptr<SingleInstance> SingleInstance::Create(const std::string& name)
{
    return std::make_unique<SingleInstanceLinux>(name);
}

SingleInstanceLinux::SingleInstanceLinux(const std::string& name) : name_(name) {}

SingleInstanceLinux::~SingleInstanceLinux()
{
    if (serverFd_ >= 0) {
        delete server_;
        ::close(serverFd_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool SingleInstanceLinux::PrepareFolder()
{
    std::string why;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string candidate = std::string(runtime) + "/" + name_;
        if (EnsurePrivateFolder(candidate, true, why))
            folder_ = candidate;
    }
    // In the shared temporary folder anyone may have made the entry first:
    // only one that is ours, closed to others, is used.
    if (folder_.empty()) {
        std::string candidate = "/tmp/" + name_ + "-" + std::to_string(::geteuid());
        if (EnsurePrivateFolder(candidate, false, why))
            folder_ = candidate;
    }
    if (folder_.empty()) {
        std::string candidate = HomeFolder(name_);
        std::string homeWhy;
        if (candidate.empty() || !EnsurePrivateFolder(candidate, true, homeWhy)) {
            error_ = candidate.empty() ? why : why + "; " + homeWhy;
            return false;
        }
        folder_ = candidate;
    }
    socketPath_ = folder_ + "/instance.sock";
    if (socketPath_.size() >= sizeof(sockaddr_un{}.sun_path)) {
        error_ = "socket path too long: " + socketPath_;
        return false;
    }
    return true;
}

SingleInstance::Role SingleInstanceLinux::Start(const std::string& argument)
{
    if (!PrepareFolder())
        return Role::Primary;  // no way to coordinate: run on our own
    std::string lockPath = folder_ + "/instance.lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        error_ = ErrnoText("cannot open " + lockPath);
        return Role::Primary;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0)
        return Role::Primary;
    int lockErrno = errno;
    ::close(lockFd_);
    lockFd_ = -1;
    if (lockErrno != EWOULDBLOCK) {
        errno = lockErrno;
        error_ = ErrnoText("cannot lock " + lockPath);
        return Role::Primary;
    }
    if (argument.empty())
        return Role::HandedOver;
    return HandOver(argument);
}

SingleInstance::Role SingleInstanceLinux::HandOver(const std::string& argument)
{
    if (argument.size() > kMaxArgument) {
        error_ = "argument too long to hand over";
        return Role::Failed;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHandOverTimeoutMs);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size() + 1);

    // The primary holds the lock from its first moment but listens only once
    // its application object exists: retry until then.
    int fd = -1;
    while (true) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error_ = ErrnoText("socket");
            return Role::Failed;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            break;
        ::close(fd);
        fd = -1;
        if (RemainingMs(deadline) == 0) {
            error_ = "the running instance does not answer at " + socketPath_;
            return Role::Failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Hand a file path only to our own user's instance.
    if (!PeerIsUs(fd)) {
        ::close(fd);
        error_ = "the process at " + socketPath_ + " belongs to another user";
        return Role::Failed;
    }
    const uint32_t n = uint32_t(argument.size());
    const char header[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    bool ok = SendAll(fd, header, 4, deadline) && SendAll(fd, argument.data(), argument.size(), deadline);
    char ack = 0;
    while (ok) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, RemainingMs(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        ok = r > 0 && ::recv(fd, &ack, 1, 0) == 1 && ack == 'A';
        break;
    }
    ::close(fd);
    if (!ok) {
        error_ = "the running instance did not confirm the hand-over";
        return Role::Failed;
    }
    return Role::HandedOver;
}

bool SingleInstanceLinux::Listen()
{
    if (lockFd_ < 0)
        return false;  // not the primary, or no private folder
    // Whatever lies at the socket path is a leftover of a dead primary: we
    // hold the lock. The folder is ours alone, so removing it is safe.
    ::unlink(socketPath_.c_str());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        error_ = ErrnoText("cannot listen at " + socketPath_);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    serverFd_ = fd;
    server_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(server_, &QSocketNotifier::activated, this, &SingleInstanceLinux::OnNewConnection);
    return true;
}

// One connected second start: its bytes until the whole argument is there.
// Plain sockets rather than Qt's network module, which would load a dozen
// libraries at every start for this one socket.
class SingleInstanceLinux::Peer : public QObject
{
public:
    Peer(int fd, SingleInstanceLinux* owner) : QObject(owner), fd_(fd), owner_(owner), readable_(qintptr(fd), QSocketNotifier::Read)
    {
        connect(&readable_, &QSocketNotifier::activated, this, [this] { OnReadable(); });
        // A peer that stalls is dropped rather than held open.
        idle_.setSingleShot(true);
        connect(&idle_, &QTimer::timeout, this, [this] { Drop(); });
        idle_.start(kPeerIdleTimeoutMs);
    }
    ~Peer() override { Close(); }

    void OnReadable()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                data_.append(buf, std::size_t(n));
                if (data_.size() > 4 + kMaxArgument)
                    break;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            Drop();  // closed or failed before the argument was whole
            return;
        }
        if (data_.size() < 4)
            return;
        const uint32_t n = (uint32_t(uint8_t(data_[0])) << 24) | (uint32_t(uint8_t(data_[1])) << 16) |
                           (uint32_t(uint8_t(data_[2])) << 8) | uint32_t(uint8_t(data_[3]));
        if (n > kMaxArgument) {
            Drop();
            return;
        }
        if (data_.size() < 4 + std::size_t(n))
            return;
        std::string body = data_.substr(4, n);
        // Confirm before acting: what the argument starts (the composer) may
        // run a modal loop for minutes, and the second start should not wait
        // for it.
        ::send(fd_, "A", 1, MSG_NOSIGNAL);
        SingleInstanceLinux* owner = owner_;
        Drop();
        emit owner->ArgumentReceived(body);
    }

private:
    void Close()
    {
        if (fd_ < 0)
            return;
        readable_.setEnabled(false);
        ::close(fd_);
        fd_ = -1;
    }
    void Drop()
    {
        Close();
        idle_.stop();
        deleteLater();
    }

    int fd_;
    SingleInstanceLinux* owner_;
    QSocketNotifier readable_;
    QTimer idle_;
    std::string data_;
};

void SingleInstanceLinux::OnNewConnection()
{
    for (;;) {
        const int fd = ::accept4(serverFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;  // EAGAIN: all taken
        }
        if (!PeerIsUs(fd)) {
            ::close(fd);
            continue;
        }
        auto* peer = new Peer(fd, this);
        peer->OnReadable();
    }
}
