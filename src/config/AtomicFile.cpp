#include "config/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Fail(std::string* error, const std::string& path, const std::string& what, int err = 0)
{
    if (error) {
        *error = "cannot write " + path + ": " + what;
        if (err != 0)
            *error += std::string(": ") + std::strerror(err);
    }
    return false;
}

// What stands at a path where a settings file should be, when it is not one.
const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a file";
    if (S_ISFIFO(mode))
        return "it is a pipe, not a file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a file";
    return "it is not a regular file";
}

}  // namespace

bool WriteFileAtomically(const std::string& shownPath, std::string_view content, std::string* error,
                         FileAccess access)
{
    // A settings file kept as a link elsewhere (a dotfiles folder) is
    // replaced at the link's target, so the link survives the save. Only a
    // link to a file: renaming over a device or a pipe would turn it into a
    // plain file, and a link to nothing would give way to one.
    std::string path = shownPath;
    struct stat link {};
    if (::lstat(shownPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* real = ::realpath(shownPath.c_str(), nullptr);
        if (!real)
            return Fail(error, shownPath, "the link leads to no file", errno);
        path = real;
        std::free(real);
    }
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    struct stat old {};
    bool hadOld = ::stat(path.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode))
        return Fail(error, path, KindOf(old.st_mode));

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
    // fchmod, not the umask, decides: a password file stays the owner's
    // whatever mode it had before.
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : hadOld ? (old.st_mode & 07777) : 0600;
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
