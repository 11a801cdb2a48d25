#include "config/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Fail(std::string* error, const std::string& path, const char* what, int err)
{
    if (error)
        *error = "cannot write " + path + ": " + what + ": " + std::strerror(err);
    return false;
}

}  // namespace

bool WriteFileAtomically(const std::string& shownPath, std::string_view content, std::string* error)
{
    // A settings file kept as a link elsewhere (a dotfiles folder) is
    // replaced at the link's target, so the link survives the save.
    std::string path = shownPath;
    struct stat link {};
    if (::lstat(shownPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(shownPath.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    struct stat old {};
    bool hadOld = ::stat(path.c_str(), &old) == 0;
    if (hadOld && S_ISDIR(old.st_mode))
        return Fail(error, path, "it is a folder", EISDIR);

    // Same folder as the target so rename() is atomic; mkstemp names it, so
    // two writers (or a stale leftover) never share a temporary file.
    std::string tmp = dir + "/." + name + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return Fail(error, path, "cannot create a temporary file", errno);

    auto abandon = [&](const char* what) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return Fail(error, path, what, err);
    };

    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandon("write failed");
        }
        p += n;
        left -= std::size_t(n);
    }
    mode_t mode = hadOld ? (old.st_mode & 07777) : 0600;
    if (::fchmod(fd, mode) != 0)
        return abandon("cannot set permissions");
    if (::fsync(fd) != 0)
        return abandon("fsync failed");
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Fail(error, path, "close failed", err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Fail(error, path, "rename failed", err);
    }
    // Make the rename itself durable; a failure here cannot undo it, so it
    // is not reported.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}
