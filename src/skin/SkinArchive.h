#pragma once

#include <cstdint>
#include <string>

// Installing a skin from a dropped .zip. Skins come from strangers, so the
// archive is treated as hostile: every entry must stay inside the target
// folder (no "..", no absolute names, no links of either kind), and the
// entry count and unpacked sizes are capped. A refused archive writes
// nothing: it is unpacked into a private staging folder first and moved
// into place only when every entry passed.
struct SkinArchiveLimits {
    std::size_t maxEntries = 2000;
    std::uint64_t maxFileBytes = 32ull << 20;
    std::uint64_t maxTotalBytes = 128ull << 20;
};

struct SkinArchiveResult {
    bool ok = false;
    std::string error;  // short English reason when not ok
};

// The skin name an archive installs as: its file name without the folder,
// cut before the first "." ("blue.v2.zip" gives "blue"). Empty when nothing
// is left (".zip"), which callers must refuse.
std::string SkinNameFromArchive(const std::string& archivePath);

// Unpacks `archivePath` into `targetDir` (created when missing; existing
// files of the same names are replaced). The staging folder is made beside
// `targetDir`, in the same file system, so the final moves are renames.
SkinArchiveResult ExtractSkinArchive(const std::string& archivePath, const std::string& targetDir,
                                     const SkinArchiveLimits& limits = {});
