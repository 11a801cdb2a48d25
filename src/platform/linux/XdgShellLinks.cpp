#include "platform/ShellLinks.h"

#include "config/AtomicFile.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/XdgDirs.h"

#include <QProcess>

#include <filesystem>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The shortcuts are desktop entries: the autostart folder's entries start
// at logon; an application entry that takes any file (and stays out of the
// menus) shows in the file managers' "open with" choices.
class XdgShellLinks final : public ShellLinks {
public:
    XdgShellLinks(std::string program, std::vector<std::string> arguments)
        : program_(std::move(program)), arguments_(std::move(arguments))
    {
    }

    void UpdateStartupLink(bool autorun) override { Update(StartupPath(), autorun, [this] { return StartupEntry(); }); }
    void UpdateSendToLink(bool sendto) override
    {
        if (Update(SendToPath(), sendto, [this] { return SendToEntry(); }))
            RefreshMimeCache(SendToPath().parent_path());
    }
    bool StartupLinkExists() const override { return Exists(StartupPath()); }
    bool SendToLinkExists() const override { return Exists(SendToPath()); }

private:
    static fs::path StartupPath() { return fs::path(XdgDirs::ConfigHome()) / "autostart" / "mirla.desktop"; }
    static fs::path SendToPath() { return fs::path(XdgDirs::DataHome()) / "applications" / "mirla-qomail.desktop"; }

    static bool Exists(const fs::path& path)
    {
        std::error_code ec;
        return fs::exists(path, ec);
    }

    // The program and its arguments, each quoted as the format asks. A path
    // the format cannot carry (or none at all) gets no shortcut rather than
    // one that starts something else or reads other settings.
    std::optional<std::string> Program() const
    {
        if (program_.empty())
            return std::nullopt;
        std::optional<std::string> exec = DesktopEntry::ExecArgument(program_);
        for (const std::string& a : arguments_) {
            const std::optional<std::string> arg = DesktopEntry::ExecArgument(a);
            if (!exec || !arg)
                return std::nullopt;
            *exec += " " + *arg;
        }
        return exec;
    }

    std::optional<std::string> StartupEntry() const
    {
        auto exec = Program();
        if (!exec)
            return std::nullopt;
        return "[Desktop Entry]\nType=Application\nName=Mirla\nExec=" + *exec + "\n";
    }

    std::optional<std::string> SendToEntry() const
    {
        auto exec = Program();
        if (!exec)
            return std::nullopt;
        // The file becomes the program's argument, which a second start
        // hands to the running watcher.
        return "[Desktop Entry]\nType=Application\nName=QoMail (Mirla message)\nExec=" + *exec +
               " %f\nMimeType=application/octet-stream;\nNoDisplay=true\n";
    }

    // True when the file was written or removed.
    template <typename Entry>
    static bool Update(const fs::path& path, bool on, Entry entry)
    {
        std::error_code ec;
        const bool exists = fs::exists(path, ec);
        if (on && !exists) {
            if (std::optional<std::string> content = entry()) {
                fs::create_directories(path.parent_path(), ec);
                return WriteFileAtomically(path.string(), *content);
            }
        } else if (!on && exists) {
            return fs::remove(path, ec);
        }
        return false;
    }

    // File managers find an entry's file types through the folder's
    // mimeinfo.cache, which nothing rebuilds for the user's own folder;
    // without it the entry is never offered. Not waited for: without
    // desktop-file-utils the entry still exists, only unlisted.
    static void RefreshMimeCache(const fs::path& folder)
    {
        QProcess::startDetached("update-desktop-database", {QString::fromStdString(folder.string())});
    }

    std::string program_;
    std::vector<std::string> arguments_;
};

} // namespace

std::unique_ptr<ShellLinks> CreateShellLinks(const std::string& program)
{
    return std::make_unique<XdgShellLinks>(program, std::vector<std::string>());
}

std::unique_ptr<ShellLinks> CreateShellLinks(const std::string& program, const std::vector<std::string>& arguments)
{
    return std::make_unique<XdgShellLinks>(program, arguments);
}

std::unique_ptr<ShellLinks> CreateShellLinks(const std::vector<std::string>& arguments)
{
    std::error_code ec;
    return CreateShellLinks(fs::read_symlink("/proc/self/exe", ec).string(), arguments);
}

std::unique_ptr<ShellLinks> CreateShellLinks()
{
    return CreateShellLinks(std::vector<std::string>());
}
