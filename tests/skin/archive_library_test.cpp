// Kept out of skin_archive_test, which links the zip library itself to
// write its archives.
#include "skin/SkinArchive.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>

namespace {

bool ZipLibraryLoaded()
{
    return ::dlopen("libarchive.so.13", RTLD_LAZY | RTLD_NOLOAD) != nullptr;
}

// 0 when the zip library came with the first archive and not before.
int ExtractAlone()
{
    if (ZipLibraryLoaded())
        return 1;
    QTemporaryDir dir;
    const std::string zip = dir.filePath("skin.zip").toStdString();
    std::ofstream(zip) << "not a zip";
    const SkinArchiveResult r = ExtractSkinArchive(zip, dir.filePath("skin").toStdString(), SkinArchiveLimits{});
    if (r.ok || r.error != "not a zip archive: " + zip)
        return 2;
    return ZipLibraryLoaded() ? 0 : 3;
}

} // namespace

// The zip library and what it needs weigh most of a megabyte of resident
// memory; a run that installs no skin must not pay for it.
TEST(SkinArchiveLibrary, LoadedByTheFirstArchiveNotAtStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(ExtractAlone()), ::testing::ExitedWithCode(0), "");
}
