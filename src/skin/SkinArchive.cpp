/*
 * Installs a skin zip by loading libarchive at run time, unpacking every entry into a fresh hidden
 * staging folder beside the target, and only then moving the files into the target. Entry names
 * are reduced to plain relative components, links and special files are refused, and the entry
 * count and the bytes actually unpacked are checked against the limits while reading. MergeInto
 * walks the finished staging tree and refuses links or file/folder clashes in the target before it
 * creates folders and renames files. Staging's destructor deletes what is left of the staging
 * folder on every return path.
 */
#include "skin/SkinArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace {

// libarchive is opened on the first dropped skin, not linked: it and the
// libraries it needs (XML, nettle, bzip2, ACLs) cost about 0.8 MB of
// resident memory in every run, and few runs ever install a skin.
struct ArchiveApi {
    decltype(&archive_read_new) read_new = nullptr;
    decltype(&archive_read_free) read_free = nullptr;
    decltype(&archive_read_support_format_zip) read_support_format_zip = nullptr;
    decltype(&archive_read_open_filename) read_open_filename = nullptr;
    decltype(&archive_read_next_header) read_next_header = nullptr;
    decltype(&archive_read_data) read_data = nullptr;
    decltype(&archive_error_string) error_string = nullptr;
    decltype(&archive_entry_pathname) entry_pathname = nullptr;
    decltype(&archive_entry_hardlink) entry_hardlink = nullptr;
    decltype(&archive_entry_symlink) entry_symlink = nullptr;
    decltype(&archive_entry_filetype) entry_filetype = nullptr;
    decltype(&archive_entry_size_is_set) entry_size_is_set = nullptr;
    decltype(&archive_entry_size) entry_size = nullptr;
};

// Casts the symbol to the exact function pointer type of the field, so each call through
// ArchiveApi keeps its declared signature; false when the symbol is absent, which stops the chain
// in Archive at the first gap.
template <typename F>
bool Find(void* library, F& f, const char* name)
{
    f = reinterpret_cast<F>(::dlsym(library, name));
    return f != nullptr;
}

// The library, opened once and kept; null when it is missing or lacks a
// function.
const ArchiveApi* Archive()
{
    // The static lambda runs once, on the first call; later calls return the same pointer, a null
    // one included, so a missing library is not looked for again.
    static const ArchiveApi* api = []() -> const ArchiveApi* {
        void* library = ::dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static ArchiveApi a;
        const bool all = Find(library, a.read_new, "archive_read_new") && Find(library, a.read_free, "archive_read_free")
                         && Find(library, a.read_support_format_zip, "archive_read_support_format_zip")
                         && Find(library, a.read_open_filename, "archive_read_open_filename")
                         && Find(library, a.read_next_header, "archive_read_next_header")
                         && Find(library, a.read_data, "archive_read_data")
                         && Find(library, a.error_string, "archive_error_string")
                         && Find(library, a.entry_pathname, "archive_entry_pathname")
                         && Find(library, a.entry_hardlink, "archive_entry_hardlink")
                         && Find(library, a.entry_symlink, "archive_entry_symlink")
                         && Find(library, a.entry_filetype, "archive_entry_filetype")
                         && Find(library, a.entry_size_is_set, "archive_entry_size_is_set")
                         && Find(library, a.entry_size, "archive_entry_size");
        return all ? &a : nullptr;
    }();
    return api;
}

// The entry's name as a relative path of plain components, or empty when it
// must be refused. Names written on Windows may use "\" as separator.
bool SafeRelativePath(std::string name, fs::path& out)
{
    // Backslashes become slashes first, so a name such as "..\x" is split and refused exactly like
    // "../x".
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.empty() || name[0] == '/')
        return false;
    if (name.size() >= 2 && name[1] == ':')  // "C:..." drive-rooted
        return false;
    fs::path result;
    std::size_t start = 0;
    // Splits on "/" with start <= size so a last component without a trailing slash is still read;
    // "a//./b/" gives "a/b", empty and "." components being skipped, while any ".." refuses the
    // whole name.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return false;
        result /= part;
    }
    // A name made only of empty or "." parts yields an empty path and true; the caller skips such
    // entries.
    out = result;
    return true;
}

class Staging {
public:
    // Makes a folder named ".unpack-<target name>-<random number>" in the target's parent, trying
    // up to 16 random names; create_directory returns false for a name that exists, so an existing
    // folder is never reused. When every try fails path_ stays empty, which the caller checks.
    explicit Staging(const fs::path& beside)
    {
        std::random_device rd;
        std::error_code ec;
        fs::create_directories(beside.parent_path(), ec);
        for (int i = 0; i < 16 && path_.empty(); ++i) {
            fs::path p = beside.parent_path() /
                         (".unpack-" + beside.filename().string() + "-" + std::to_string(rd()));
            if (fs::create_directory(p, ec))
                path_ = p;
        }
    }
    // Removes the staging tree together with anything not yet renamed into the target, so a
    // refused or failed install leaves no staging files behind.
    ~Staging()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

SkinArchiveResult Fail(std::string why)
{
    return {false, std::move(why)};
}

// Moves the checked staging tree into the target. Nothing in the target may
// redirect a write: an existing link where the archive puts a folder or a
// file is refused before anything moves.
SkinArchiveResult MergeInto(const fs::path& staging, const fs::path& target)
{
    std::error_code ec;
    std::vector<fs::path> dirs, files;
    // This pass only checks and collects, so a clash found late still leaves the target untouched;
    // symlink_status does not follow links, so a link at the destination is seen as a link.
    for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::end(it); it.increment(ec)) {
        fs::path rel = it->path().lexically_relative(staging);
        fs::file_status there = fs::symlink_status(target / rel, ec);
        // A destination that does not exist sets ec; clearing it keeps the loop condition's error
        // check for the iterator's own failures.
        ec.clear();
        if (fs::is_symlink(there))
            return Fail("skin folder holds a link at " + rel.string());
        if (it->is_directory()) {
            if (fs::exists(there) && !fs::is_directory(there))
                return Fail("skin folder holds a file where the archive has a folder: " + rel.string());
            dirs.push_back(rel);
        } else {
            if (fs::is_directory(there))
                return Fail("skin folder holds a folder where the archive has a file: " + rel.string());
            files.push_back(rel);
        }
    }
    if (ec)
        return Fail("cannot read the unpacked files");
    fs::file_status top = fs::symlink_status(target, ec);
    if (fs::exists(top) && !fs::is_directory(fs::status(target, ec)))
        return Fail("skin target is not a folder");
    fs::create_directories(target, ec);
    if (ec)
        return Fail("cannot create " + target.string());
    // Folders are made before any file is renamed into them; rename replaces an existing file of
    // the same name.
    for (const fs::path& d : dirs) {
        fs::create_directories(target / d, ec);
        if (ec)
            return Fail("cannot create " + (target / d).string());
    }
    for (const fs::path& f : files) {
        // The staging folder shares the target's parent, so each file moves by a plain rename.
        fs::rename(staging / f, target / f, ec);
        if (ec)
            return Fail("cannot write " + (target / f).string());
    }
    return {true, {}};
}

} // namespace

// "/a/blue.v2.zip" and "C:\skins\blue.zip" both give "blue": both separators are accepted, then
// everything from the first dot is cut.
std::string SkinNameFromArchive(const std::string& archivePath)
{
    std::string name = archivePath;
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    std::size_t dot = name.find('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    return name;
}

SkinArchiveResult ExtractSkinArchive(const std::string& archivePath, const std::string& targetDir,
                                     const SkinArchiveLimits& limits)
{
    const ArchiveApi* api = Archive();
    if (!api)
        return Fail("the zip library (libarchive) is missing");
    const ArchiveApi& lib = *api;
    // The archive handle is owned by a unique_ptr with read_free as deleter, so every early return
    // releases it.
    const auto close = [&lib](archive* opened) { lib.read_free(opened); };
    std::unique_ptr<archive, decltype(close)> a(lib.read_new(), close);
    if (!a)
        return Fail("out of memory");
    lib.read_support_format_zip(a.get());
    if (lib.read_open_filename(a.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
        return Fail("not a zip archive: " + archivePath);

    // Normalising "skins/blue/" leaves an empty file name; taking the parent gives "skins/blue",
    // so Staging names its folder after "blue" and places it in "skins".
    fs::path target = fs::path(targetDir).lexically_normal();
    if (target.filename().empty())
        target = target.parent_path();
    Staging staging(target);
    if (staging.path().empty())
        return Fail("cannot create a folder beside " + target.string());

    std::size_t entries = 0;
    std::uint64_t total = 0;
    std::vector<char> buffer(64 * 1024);
    archive_entry* entry = nullptr;
    while (true) {
        int r = lib.read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return Fail(std::string("damaged archive: ") + (lib.error_string(a.get()) ?: "read error"));
        // Every header counts, folder entries and skipped "./" entries included.
        if (++entries > limits.maxEntries)
            return Fail("too many entries in the archive");
        const char* rawName = lib.entry_pathname(entry);
        fs::path rel;
        if (!rawName || !SafeRelativePath(rawName, rel))
            return Fail(std::string("entry outside the skin folder: ") + (rawName ? rawName : "?"));
        if (lib.entry_hardlink(entry) || lib.entry_symlink(entry))
            return Fail(std::string("link in the archive: ") + rawName);
        const auto type = lib.entry_filetype(entry);
        if (rel.empty())
            continue;  // "./" and the like
        std::error_code ec;
        if (type == AE_IFDIR) {
            fs::create_directories(staging.path() / rel, ec);
            if (ec)
                return Fail("cannot unpack " + rel.string());
            continue;
        }
        if (type != AE_IFREG)
            return Fail(std::string("special file in the archive: ") + rawName);
        // The declared size only lets an oversized entry fail before any byte is written; the real
        // bytes are counted below.
        if (lib.entry_size_is_set(entry) && std::uint64_t(lib.entry_size(entry)) > limits.maxFileBytes)
            return Fail(std::string("file too large in the archive: ") + rawName);
        fs::path out = staging.path() / rel;
        fs::create_directories(out.parent_path(), ec);
        // An existing path here means the archive names the same file twice or named a folder
        // there earlier; the entry is refused rather than overwritten.
        if (ec || fs::exists(fs::symlink_status(out, ec)))
            return Fail("cannot unpack " + rel.string());
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        if (!file)
            return Fail("cannot unpack " + rel.string());
        // Sizes in the headers may lie: count what really comes out.
        std::uint64_t written = 0;
        while (true) {
            // read_data returns 0 at the end of the entry and a negative code when the data is
            // damaged.
            la_ssize_t n = lib.read_data(a.get(), buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0)
                return Fail(std::string("damaged archive: ") + (lib.error_string(a.get()) ?: "read error"));
            written += std::uint64_t(n);
            total += std::uint64_t(n);
            if (written > limits.maxFileBytes)
                return Fail(std::string("file too large in the archive: ") + rawName);
            // total runs over all files, so many files each under maxFileBytes still stop at
            // maxTotalBytes.
            if (total > limits.maxTotalBytes)
                return Fail("archive unpacks to too much data");
            file.write(buffer.data(), n);
            if (!file)
                return Fail("cannot write " + rel.string());
        }
        // Closing flushes buffered data, so a write error may first show up here.
        file.close();
        if (!file)
            return Fail("cannot write " + rel.string());
    }
    return MergeInto(staging.path(), target);
}
