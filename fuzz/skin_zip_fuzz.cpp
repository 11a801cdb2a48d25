// A dropped skin archive: the input is the .zip, unpacked into a scratch
// skins folder. Besides crashes, the target checks the promise the
// extraction makes: nothing is written beside the target folder, nothing
// inside it is a link, and a refused archive leaves no target at all.
#include "FuzzScratch.h"

#include "skin/SkinArchive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Broken(const char* what, const fs::path& path)
{
    std::fprintf(stderr, "skin archive: %s: %s\n", what, path.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string archive = FuzzScratch::Write("drop/blue.zip", bytes);
    const fs::path skins = fs::path(FuzzScratch::Dir()) / "skins";
    const fs::path target = skins / "blue";
    fs::create_directories(skins);

    // Small caps keep each input fast; the refusals are the same code.
    SkinArchiveLimits limits;
    limits.maxEntries = 64;
    limits.maxFileBytes = 1 << 20;
    limits.maxTotalBytes = 4 << 20;
    const SkinArchiveResult result = ExtractSkinArchive(archive, target.string(), limits);

    for (const auto& entry : fs::directory_iterator(skins))
        if (entry.path() != target)
            Broken("left beside the target", entry.path());
    for (const auto& entry : fs::directory_iterator(FuzzScratch::Dir()))
        if (entry.path() != skins && entry.path().filename() != "drop")
            Broken("written outside the skins folder", entry.path());
    if (!result.ok && fs::exists(target))
        Broken("a refused archive left its target", target);
    if (fs::exists(target))
        for (const auto& entry : fs::recursive_directory_iterator(target))
            if (entry.is_symlink())
                Broken("a link in the skin", entry.path());
    FuzzScratch::Clear();
    return 0;
}
