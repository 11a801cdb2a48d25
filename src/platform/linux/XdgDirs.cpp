/*
 * Gives the XDG base folders from the environment, with their defaults, and finds a desktop entry
 * file from its id. Home falls back to the password database and then to "/". FindApplication
 * searches the applications folder of the data home and then of each data folder, in that order.
 * Resolve tries the id as a plain file name first, then treats each dash as a possible subfolder
 * break.
 */
#include "platform/linux/XdgDirs.h"

#include <filesystem>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace XdgDirs {

namespace {

// A variable counts only when it is an absolute path. An unset, empty or relative value gives the
// empty string.
std::string AbsoluteEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string Home()
{
    if (std::string home = AbsoluteEnv("HOME"); !home.empty())
        return home;
    // Services and some test harnesses run without HOME.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

// `rest` under `dir`, where each "-" of `rest` may also be a folder break.
std::optional<std::string> Resolve(const fs::path& dir, const std::string& rest)
{
    std::error_code ec;
    if (fs::is_regular_file(dir / rest, ec))
        return (dir / rest).string();
    // For "kde-kmail.desktop": if dir/kde is a folder, the search continues with Resolve(dir/kde,
    // "kmail.desktop"), and a later dash may split again.
    for (std::size_t dash = rest.find('-'); dash != std::string::npos; dash = rest.find('-', dash + 1)) {
        const std::string sub = rest.substr(0, dash);
        if (!sub.empty() && fs::is_directory(dir / sub, ec))
            if (auto found = Resolve(dir / sub, rest.substr(dash + 1)))
                return found;
    }
    return std::nullopt;
}

} // namespace

std::string ConfigHome()
{
    std::string dir = AbsoluteEnv("XDG_CONFIG_HOME");
    return dir.empty() ? Home() + "/.config" : dir;
}

std::string DataHome()
{
    std::string dir = AbsoluteEnv("XDG_DATA_HOME");
    return dir.empty() ? Home() + "/.local/share" : dir;
}

std::vector<std::string> DataDirs()
{
    std::vector<std::string> dirs;
    const char* v = std::getenv("XDG_DATA_DIRS");
    const std::string list = v ? v : "";
    // The <= bound makes the loop also handle the part after the last colon. Empty and relative
    // parts are skipped, so "/opt/share::rel" yields only /opt/share.
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start && list[start] == '/')
            dirs.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    if (dirs.empty())
        dirs = {"/usr/local/share", "/usr/share"};
    return dirs;
}

// The length check needs at least one character before ".desktop". Refusing slashes and a leading
// dot keeps the lookup inside the applications folders.
std::optional<std::string> FindApplication(const std::string& id)
{
    // An id names a file inside the applications folders, never a path.
    if (id.size() <= 8 || id.compare(id.size() - 8, 8, ".desktop") != 0 || id.find('/') != std::string::npos ||
        id.front() == '.')
        return std::nullopt;
    std::vector<std::string> dirs = {DataHome()};
    for (std::string& d : DataDirs())
        dirs.push_back(std::move(d));
    for (const std::string& d : dirs)
        if (auto found = Resolve(fs::path(d) / "applications", id))
            return found;
    return std::nullopt;
}

} // namespace XdgDirs
