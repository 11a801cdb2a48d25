/*
 * Gives each test its own folder, made with mkdtemp under the system temporary path and removed
 * with all its content when the object is destroyed. Write and Read handle whole files as raw
 * bytes, by names relative to that folder.
 */
#include "TestDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TestDir::TestDir()
{
    std::string tmpl = (fs::temp_directory_path() / "mirla-config-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TestDir::~TestDir()
{
    std::error_code ec;
    // Owner rights are added back on every entry first, so folders a test left read-only can be
    // emptied. All errors go to `ec`, so the destructor never throws.
    for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string TestDir::Write(std::string_view name, std::string_view content) const
{
    std::string p = File(name);
    // Missing parent folders are created, so a name such as "dotfiles/Mirla.ini" works.
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    return p;
}

std::string TestDir::Read(std::string_view name) const
{
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
