/*
 * Finds the settings folder and prepares it for use. The folder comes from the command line, the
 * environment or the home folder, and it is created when missing. On first use it is filled from
 * the installed defaults. TreeCopy does the seeding in two calls: Collect stages every skin file
 * under a temporary name, and Commit syncs, renames and syncs folders. Its destructor removes
 * whatever was staged but never committed. SeedConfigDir then writes Mirla.ini through SaveConfig,
 * after the skins are in place.
 */
#include "config/ConfigDir.h"

#include "config/ConfigFiles.h"
#include "config/SettingsFileReader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sstream>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An unset variable and an empty one both give "", which is why callers test for empty.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeDir()
{
    std::string home = Env("HOME");
    if (!home.empty())
        return home;
    // Services and some test harnesses run without HOME.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    // The last resort, so the resolved folder is still an absolute path, "/.config/mirla".
    return "/";
}

// A relative path is made absolute against the working folder. If that fails, the path as given is
// only normalized. Trailing slashes are trimmed but a lone "/" stays: "/a/b/../c/" becomes "/a/c".
std::string Normal(const std::string& path)
{
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec)
        p = path;
    std::string out = p.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// Only the first message is kept, so later failures do not hide the cause. It always returns
// false, so both "return SetError(...)" and "ok = SetError(...)" read naturally.
bool SetError(std::string* error, std::string text)
{
    if (error && error->empty())
        *error = std::move(text);
    return false;
}

// Reads in binary mode. An empty file succeeds with empty content. Only a stream error makes the
// copy fail.
bool ReadWholeFile(const fs::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return false;
    out = ss.str();
    return true;
}

// write may take fewer bytes than asked, so the loop keeps going from where it stopped and retries
// on EINTR. On failure errno is left for the caller to report.
bool WriteAll(int fd, const std::string& content)
{
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// Seeding copies a whole tree of small files. Writing and syncing them one
// by one costs a journal commit per file (and one more per rename); here
// every file is written to a temporary name first, then all are synced,
// then all renamed, then each folder synced once, so the commits are shared.
// A file still appears whole or not at all.
class TreeCopy
{
public:
    explicit TreeCopy(std::string* error) : error_(error) {}
    // Only files staged but not yet committed are still in pending_, because CommitFiles clears
    // it. Their descriptors are closed and their temporary files unlinked, so an aborted copy
    // leaves no dot-files behind.
    ~TreeCopy()
    {
        for (const Pending& p : pending_) {
            if (p.fd >= 0)
                ::close(p.fd);
            ::unlink(p.temp.c_str());
        }
    }

    // Copies regular files and folders of `from` into `to`; files already
    // there are kept.
    bool Collect(const fs::path& from, const fs::path& to)
    {
        std::error_code ec;
        // Every destination folder is created and recorded, even an empty one, so Commit later
        // syncs the folder entries of everything renamed into it.
        fs::create_directories(to, ec);
        if (ec)
            return SetError(error_, "cannot create " + to.string() + ": " + ec.message());
        folders_.push_back(to.string());
        fs::directory_iterator it(from, ec), end;
        if (ec)
            return SetError(error_, "cannot read " + from.string() + ": " + ec.message());
        bool ok = true;
        for (; it != end; it.increment(ec)) {
            const fs::path src = it->path();
            const fs::path dst = to / src.filename();
            // The type is read without following links. Symbolic links, devices and anything else
            // that is neither a folder nor a regular file is skipped.
            fs::file_status st = fs::symlink_status(src, ec);
            if (fs::is_directory(st)) {
                // The recursion comes first in the expression, so a failure earlier in the folder
                // does not stop the rest of the tree from being copied.
                ok = Collect(src, dst) && ok;
            } else if (fs::is_regular_file(st)) {
                // Any existing entry at the destination is kept, including a dangling link, so a
                // user's own edits survive reseeding.
                if (fs::exists(fs::symlink_status(dst, ec)))
                    continue;
                ok = Stage(src, dst) && ok;
            }
        }
        if (ec)
            ok = SetError(error_, "cannot read " + from.string() + ": " + ec.message());
        return ok;
    }

    // Makes the staged files durable, gives them their names and syncs the
    // folders that received them.
    bool Commit()
    {
        // The folders are synced even when some files failed, so the files that were renamed have
        // durable entries.
        bool ok = CommitFiles();
        for (const std::string& folder : folders_) {
            const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dfd >= 0) {
                ::fsync(dfd);
                ::close(dfd);
            }
        }
        return ok;
    }

private:
    // fd stays open from mkstemp until the fsync. temp names the file that still has to be renamed
    // or removed, and target is its final name.
    struct Pending {
        int fd = -1;
        std::string temp;
        std::string target;
    };

    // Bounds the open descriptors on a large tree.
    static constexpr std::size_t kBatch = 128;

    // Runs in three passes: it starts write-back for all files, fsyncs and closes each one, and
    // then renames the ones that synced. A file whose fsync failed is unlinked and never takes the
    // target name, so the target never shows unsynced content.
    bool CommitFiles()
    {
        bool ok = true;
#ifdef SYNC_FILE_RANGE_WRITE
        // Start every file's write-back first: the blocks are then placed
        // together and the syncs below share one journal commit instead of
        // forcing one each.
        for (const Pending& p : pending_)
            ::sync_file_range(p.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        for (Pending& p : pending_) {
            const bool synced = ::fsync(p.fd) == 0;
            // errno is saved before close, which may overwrite it.
            const int err = errno;
            ::close(p.fd);
            p.fd = -1;
            if (!synced) {
                ok = SetError(error_, "cannot write " + p.target + ": fsync failed: " + std::strerror(err));
                ::unlink(p.temp.c_str());
                p.temp.clear();
            }
        }
        for (Pending& p : pending_) {
            if (p.temp.empty())
                continue;
            if (::rename(p.temp.c_str(), p.target.c_str()) != 0) {
                ok = SetError(error_, "cannot write " + p.target + ": rename failed: " + std::strerror(errno));
                ::unlink(p.temp.c_str());
            }
            p.temp.clear();
        }
        // Once the batch is done, the next Stage calls start a fresh one and the destructor has
        // nothing left to remove.
        pending_.clear();
        return ok;
    }

    // Reads the whole source first, then writes it to a temporary file in the target's own folder
    // so that the rename stays on one filesystem. For example, dst skins/blue/a.png is staged as
    // skins/blue/.a.png.XXXXXX.
    bool Stage(const fs::path& src, const fs::path& dst)
    {
        std::string content;
        if (!ReadWholeFile(src, content))
            return SetError(error_, "cannot read " + src.string());
        Pending p;
        p.target = dst.string();
        p.temp = (dst.parent_path() / ("." + dst.filename().string() + ".XXXXXX")).string();
        // mkstemp fills in the XXXXXX inside p.temp itself, which is why it gets the string's
        // writable buffer.
        p.fd = ::mkstemp(p.temp.data());
        if (p.fd < 0)
            return SetError(error_, "cannot write " + p.target + ": cannot create a temporary file: " +
                                        std::strerror(errno));
        if (!WriteAll(p.fd, content)) {
            const int err = errno;
            ::close(p.fd);
            ::unlink(p.temp.c_str());
            return SetError(error_, "cannot write " + p.target + ": write failed: " + std::strerror(err));
        }
        pending_.push_back(std::move(p));
        // When the 128th file is staged, the batch is committed right away, which keeps the number
        // of open descriptors bounded. The result is false if any file in that batch failed.
        return pending_.size() < kBatch || CommitFiles();
    }

    std::string* error_;
    std::vector<Pending> pending_;
    std::vector<std::string> folders_;
};

// Commit runs even when Collect failed, so the files that were staged still land. The result is
// true only when both steps succeeded.
bool CopyTree(const fs::path& from, const fs::path& to, std::string* error)
{
    TreeCopy copy(error);
    const bool collected = copy.Collect(from, to);
    return copy.Commit() && collected;
}

}  // namespace

// Each source is tried in turn and the first non-empty one wins. For example, XDG_CONFIG_HOME
// "/home/u/.cfg/" gives "/home/u/.cfg//mirla", which Normal turns into "/home/u/.cfg/mirla".
std::string ResolveConfigDir(const std::string& commandLineDir)
{
    if (!commandLineDir.empty())
        return Normal(commandLineDir);
    if (std::string home = Env("MIRLA_HOME"); !home.empty())
        return Normal(home);
    if (std::string xdg = Env("XDG_CONFIG_HOME"); !xdg.empty())
        return Normal(xdg + "/mirla");
    return Normal(HomeDir() + "/.config/mirla");
}

bool EnsureConfigDir(const std::string& dir, std::string* error)
{
    std::error_code ec;
    fs::path p(dir);
    // An existing folder is accepted as it is and its permission bits are left untouched.
    if (fs::is_directory(p, ec))
        return true;
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    // Failures while creating the parents are ignored here. The final is_directory check decides
    // the outcome.
    ec.clear();
    // The mode is set only when this call created the folder, so a folder made concurrently by
    // another process keeps its own mode.
    if (fs::create_directory(p, ec))
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
    // The message carries the last error code left by create_directory, permissions or this check,
    // if there was one.
    if (!fs::is_directory(p, ec))
        return SetError(error, "cannot create the settings folder " + dir + (ec ? ": " + ec.message() : ""));
    return true;
}

std::string DefaultsDir()
{
    if (std::string d = Env("MIRLA_DATA_DIR"); !d.empty())
        return Normal(d);
    std::error_code ec;
    // Resolves the running program through /proc. For example, /usr/bin/mirla gives
    // /usr/share/mirla. On failure the result is empty, and SeedConfigDir then reports that no
    // defaults were found.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return Normal((exe.parent_path() / ".." / "share" / "mirla").string());
}

bool SeedConfigDir(const std::string& configDir, const std::string& defaultsDir, std::string* error)
{
    std::error_code ec;
    const std::string target = ConfigFilePath(configDir, kMirlaIni);
    // The presence test does not follow links, so even a dangling link named Mirla.ini counts as a
    // seeded folder.
    if (fs::exists(fs::symlink_status(target, ec)))
        return true;
    const std::string source = ConfigFilePath(defaultsDir, kMirlaIni);
    // With an empty defaultsDir, the message shows the bare file name.
    if (defaultsDir.empty() || !fs::is_regular_file(source, ec))
        return SetError(error, "no default settings found (" + source + ")");

    const fs::path skinsFrom = fs::path(defaultsDir) / "skins";
    const std::string skinsTo = ConfigFilePath(configDir, "skins");
    // Defaults without a skins folder are not an error. A failed copy returns before Mirla.ini is
    // written, so seeding is tried again at the next start.
    if (fs::is_directory(skinsFrom, ec) && !CopyTree(skinsFrom, skinsTo, error))
        return false;

    Settings s;
    // The shipped settings are the base. current_skin and skin_dir are overwritten below so that
    // they point into the copy, not into the defaults.
    ReadMirlaIni(defaultsDir, s);
    // The shipped Mirla.ini names its skin relative to the skins folder.
    std::string skin = FindInSkin(source, "", "current_skin");
    // A relative name such as "blue" becomes "<config>/skins/blue/". An absolute one is kept and
    // only gets the trailing slash.
    if (!skin.empty() && skin.front() != '/')
        skin = skinsTo + "/" + skin;
    if (!skin.empty() && skin.back() != '/')
        skin += '/';
    s.current_skin = skin;
    s.skin_dir = skinsTo;
    return SaveConfig(configDir, s, error);
}

// A seeding failure is not returned: its message is left in *error and the folder is returned
// anyway.
std::string PrepareConfigDir(const std::string& commandLineDir, std::string* error)
{
    std::string dir = ResolveConfigDir(commandLineDir);
    if (EnsureConfigDir(dir, error))
        SeedConfigDir(dir, DefaultsDir(), error);
    return dir;
}
