#include "config/ConfigDir.h"

#include "config/AtomicFile.h"
#include "config/ConfigFiles.h"
#include "config/FindInSkin.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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
    return "/";
}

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

bool SetError(std::string* error, std::string text)
{
    if (error && error->empty())
        *error = std::move(text);
    return false;
}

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

// Copies regular files and folders of `from` into `to`. Each file is written
// whole or not at all, so an interrupted copy leaves no truncated picture
// behind; files already there are kept.
bool CopyTree(const fs::path& from, const fs::path& to, std::string* error)
{
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec)
        return SetError(error, "cannot create " + to.string() + ": " + ec.message());
    fs::directory_iterator it(from, ec), end;
    if (ec)
        return SetError(error, "cannot read " + from.string() + ": " + ec.message());
    bool ok = true;
    for (; it != end; it.increment(ec)) {
        const fs::path src = it->path();
        const fs::path dst = to / src.filename();
        fs::file_status st = fs::symlink_status(src, ec);
        if (fs::is_directory(st)) {
            ok = CopyTree(src, dst, error) && ok;
        } else if (fs::is_regular_file(st)) {
            if (fs::exists(fs::symlink_status(dst, ec)))
                continue;
            std::string content;
            if (!ReadWholeFile(src, content)) {
                ok = SetError(error, "cannot read " + src.string());
                continue;
            }
            std::string err;
            if (!WriteFileAtomically(dst.string(), content, &err))
                ok = SetError(error, err);
        }
    }
    if (ec)
        ok = SetError(error, "cannot read " + from.string() + ": " + ec.message());
    return ok;
}

}  // namespace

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
    if (fs::is_directory(p, ec))
        return true;
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    ec.clear();
    if (fs::create_directory(p, ec))
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (!fs::is_directory(p, ec))
        return SetError(error, "cannot create the settings folder " + dir + (ec ? ": " + ec.message() : ""));
    return true;
}

std::string DefaultsDir()
{
    if (std::string d = Env("MIRLA_DATA_DIR"); !d.empty())
        return Normal(d);
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return Normal((exe.parent_path() / ".." / "share" / "mirla").string());
}

bool SeedConfigDir(const std::string& configDir, const std::string& defaultsDir, std::string* error)
{
    std::error_code ec;
    const std::string target = ConfigFilePath(configDir, kMirlaIni);
    if (fs::exists(fs::symlink_status(target, ec)))
        return true;
    const std::string source = ConfigFilePath(defaultsDir, kMirlaIni);
    if (defaultsDir.empty() || !fs::is_regular_file(source, ec))
        return SetError(error, "no default settings found (" + source + ")");

    const fs::path skinsFrom = fs::path(defaultsDir) / "skins";
    const std::string skinsTo = ConfigFilePath(configDir, "skins");
    if (fs::is_directory(skinsFrom, ec) && !CopyTree(skinsFrom, skinsTo, error))
        return false;

    Settings s;
    ReadMirlaIni(defaultsDir, s);
    // The shipped Mirla.ini names its skin relative to the skins folder.
    std::string skin = FindInSkin(source, "", "current_skin");
    if (!skin.empty() && skin.front() != '/')
        skin = skinsTo + "/" + skin;
    if (!skin.empty() && skin.back() != '/')
        skin += '/';
    s.current_skin = skin;
    s.skin_dir = skinsTo;
    return SaveConfig(configDir, s, error);
}

std::string PrepareConfigDir(const std::string& commandLineDir, std::string* error)
{
    std::string dir = ResolveConfigDir(commandLineDir);
    if (EnsureConfigDir(dir, error))
        SeedConfigDir(dir, DefaultsDir(), error);
    return dir;
}
