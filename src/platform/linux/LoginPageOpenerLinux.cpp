/*
 * Opens a login address through a small local HTML page that redirects to it. Open writes the page
 * into a private folder, watches it with inotify and asks the DesktopOpener to open the file. When
 * a reader closes the page, a close-without-write event starts its expiry timer, and the page is
 * deleted once the grace period runs out. If writing or opening fails, the page is removed and the
 * failure callback runs. RemovePages and the destructor delete every page and then the folder.
 */
#include "platform/LoginPageOpener.h"

#include "platform/DesktopOpener.h"

#include <QDir>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each character is replaced once, for use inside a quoted attribute: a"b becomes a&quot;b.
std::string HtmlAttribute(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// A page that goes on to `address` at once, with a link for a browser that
// does not follow refreshes.
std::string PageText(const std::string& address)
{
    const std::string a = HtmlAttribute(address);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url=" + a + "\">\n"
           "<title>Mirla</title></head>\n<body><p><a href=\"" + a + "\">Mirla: log in</a></p></body></html>\n";
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure too; without that, the loop could spin forever.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// The runtime folder is the user's own and lives in memory; the temporary
// folder is the fall-back.
std::string BaseFolder()
{
    // Only an absolute path is accepted; an empty or relative value falls back to the temporary
    // folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return runtime;
    return QDir::tempPath().toStdString();
}

class LoginPageOpenerLinux final : public LoginPageOpener {
public:
    LoginPageOpenerLinux(DesktopOpener& opener, std::chrono::milliseconds grace, QObject* parent)
        : LoginPageOpener(parent), opener_(opener), grace_(grace)
    {
        // Non-blocking, so ReadEvents can drain the queue until read fails. Without inotify, no
        // expiry timer ever starts, and pages go only on failure, RemovePages or destruction.
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ >= 0) {
            auto* notifier = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
        }
    }

    ~LoginPageOpenerLinux() override
    {
        RemovePages();
        if (inotify_ >= 0)
            ::close(inotify_);
    }

    void Open(const std::string& address, Failed failed) override
    {
        const std::string page = WritePage(address);
        if (page.empty()) {
            // The failure is reported on a later pass of the event loop, never from inside Open.
            if (failed)
                QTimer::singleShot(0, this, failed);
            return;
        }
        Watch(page);
        // The opener's callback may arrive after this object is gone; QPointer turns the removal
        // into a no-op then.
        QPointer<LoginPageOpenerLinux> self(this);
        // This callback is the failure path only. On success, the page stays for the watch and
        // timer to remove.
        opener_.OpenUrl(page, [self, page, failed] {
            if (self)
                self->Remove(page);
            if (failed)
                failed();
        });
    }

    void RemovePages() override
    {
        // Remove erases the entry each time, so the loop ends once the map is empty.
        while (!pages_.empty())
            Remove(pages_.begin()->first);
        if (!folder_.empty()) {
            ::rmdir(folder_.c_str());
            folder_.clear();
        }
    }

    std::vector<std::string> Pages() const override
    {
        std::vector<std::string> out;
        for (const auto& [path, page] : pages_)
            out.push_back(path);
        return out;
    }

private:
    struct Page {
        int watch = -1;
        QTimer* expiry = nullptr;
    };

    bool EnsureFolder()
    {
        struct stat st {};
        // lstat does not follow a symlink put in the folder's place. A folder that has vanished is
        // made again under a new name.
        if (!folder_.empty() && ::lstat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        // A fresh folder of ours each run: mkdtemp makes it 0700 and fails
        // rather than reuse a name someone else prepared.
        std::string name = BaseFolder() + "/mirla-login-XXXXXX";
        if (!::mkdtemp(name.data()))
            return false;
        folder_ = name;
        return true;
    }

    std::string WritePage(const std::string& address)
    {
        if (!EnsureFolder())
            return {};
        std::string path = folder_ + "/login-XXXXXX.html";
        // The 5 keeps ".html" after the six X's that mkostemps replaces.
        const int fd = ::mkostemps(path.data(), 5, O_CLOEXEC);
        if (fd < 0)
            return {};
        // The result of close is checked as well, since a write error can surface there. On any
        // failure the half-written file is deleted.
        const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, PageText(address));
        if (::close(fd) != 0 || !written) {
            ::unlink(path.c_str());
            return {};
        }
        return path;
    }

    void Watch(const std::string& path)
    {
        Page& page = pages_[path];
        if (inotify_ >= 0)
            page.watch = ::inotify_add_watch(inotify_, path.c_str(), IN_CLOSE_NOWRITE);
        page.expiry = new QTimer(this);
        page.expiry->setSingleShot(true);
        // The timer is only armed here. Each close-without-write restarts it, so the grace period
        // counts from the last time the page was read.
        page.expiry->setInterval(int(grace_.count()));
        connect(page.expiry, &QTimer::timeout, this, [this, path] { Remove(path); });
    }

    void ReadEvents()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // Each record is the fixed header followed by e->len bytes of name.
                at += ssize_t(sizeof(inotify_event) + e->len);
                if (!(e->mask & IN_CLOSE_NOWRITE))
                    continue;
                // Matches the event to a page by its watch descriptor. A page whose watch failed
                // keeps -1 and is never matched.
                for (auto& [path, page] : pages_)
                    if (page.watch == e->wd)
                        page.expiry->start();
            }
        }
    }

    void Remove(const std::string& path)
    {
        const auto it = pages_.find(path);
        if (it == pages_.end())
            return;
        if (it->second.watch >= 0)
            ::inotify_rm_watch(inotify_, it->second.watch);
        // Remove may run in the timer's own timeout.
        it->second.expiry->stop();
        // deleteLater, not delete, because the timer may be the one whose timeout is running now.
        it->second.expiry->deleteLater();
        ::unlink(path.c_str());
        pages_.erase(it);  // `path` may be this entry's own key
    }

    DesktopOpener& opener_;
    std::chrono::milliseconds grace_;
    // Stays -1 when inotify could not be set up; every use checks for this.
    int inotify_ = -1;
    std::string folder_;
    std::map<std::string, Page> pages_;
};

} // namespace

std::unique_ptr<LoginPageOpener> CreateLoginPageOpener(DesktopOpener& opener, std::chrono::milliseconds grace,
                                                       QObject* parent)
{
    return std::make_unique<LoginPageOpenerLinux>(opener, grace, parent);
}
