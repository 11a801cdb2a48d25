// Installing skins from .zip files: the archives, good and hostile, are made
// here with libarchive's writer.
#include "skin/SkinArchive.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One archive member to write. type is a libarchive file type; for a regular file the stored size
// is data plus zeros.
struct Entry {
    std::string name;
    std::string data;
    unsigned type = AE_IFREG;
    std::string link{};  // symlink target or hard-link source
    std::uint64_t zeros = 0;  // extra zero bytes after data (bombs)
};

// Writes a zip with libarchive holding each entry in order, including entries an extractor must
// refuse.
void WriteZip(const fs::path& path, const std::vector<Entry>& entries)
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    std::vector<char> zeros(1 << 20, 0);
    for (const Entry& e : entries) {
        archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.name.c_str());
        archive_entry_set_filetype(en, e.type);
        // Directories get 0755, everything else 0644.
        archive_entry_set_perm(en, e.type == AE_IFDIR ? 0755 : 0644);
        // A symlink stores link as its target; for other types a non-empty link makes the entry a
        // hard link to that member.
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(en, e.link.c_str());
        else if (!e.link.empty())
            archive_entry_set_hardlink(en, e.link.c_str());
        // Only regular files carry content; links and directories are declared with size 0.
        archive_entry_set_size(en, e.type == AE_IFREG ? la_int64_t(e.data.size() + e.zeros) : 0);
        ASSERT_EQ(archive_write_header(a, en), ARCHIVE_OK) << archive_error_string(a);
        if (e.type == AE_IFREG) {
            archive_write_data(a, e.data.data(), e.data.size());
            // Zero padding is written in 1 MiB chunks, so a 40 MiB bomb takes 40 writes without a
            // 40 MiB buffer.
            for (std::uint64_t left = e.zeros; left > 0;) {
                std::size_t n = std::min<std::uint64_t>(left, zeros.size());
                archive_write_data(a, zeros.data(), n);
                left -= n;
            }
        }
        archive_entry_free(en);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Sorted paths relative to root, so two trees compare equal regardless of iteration order; an
// empty result means nothing was written under root.
std::vector<std::string> Listing(const fs::path& root)
{
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(root))
        names.push_back(e.path().lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    return names;
}

class SkinArchiveTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary tree: skins is the install area and outside is a sibling
    // that extraction must never reach.
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        root_ = tmp_.path().toStdString();
        skins_ = root_ / "skins";
        fs::create_directories(skins_);
        fs::create_directories(root_ / "outside");
    }
    QTemporaryDir tmp_;
    fs::path root_, skins_;
};

TEST_F(SkinArchiveTest, GoodArchiveLandsInTargetAndLeavesNoStaging)
{
    fs::path zip = root_ / "Blue.zip";
    WriteZip(zip, {{"skin.ini", "[background]\r\nmain=bk.bmp\r\n"},
                   {"img/", "", AE_IFDIR},
                   {"img/a.bmp", "BMdata"},
                   {"./deep/er/b.bmp", "x"},
                   {"win\\style.bmp", "w"}});
    // Installing over an existing skin of that name replaces its files.
    fs::create_directories(skins_ / "Blue");
    std::ofstream(skins_ / "Blue" / "skin.ini") << "old";

    // The target has a trailing slash here and none in the link test, so both spellings are
    // exercised.
    SkinArchiveResult r = ExtractSkinArchive(zip.string(), (skins_ / "Blue/").string());
    ASSERT_TRUE(r.ok) << r.error;
    // Expected result shows "./" dropped, a backslash taken as a folder separator, the explicit
    // img/ entry merged with its file, and the old Blue replaced rather than added to.
    EXPECT_EQ(Listing(skins_), (std::vector<std::string>{
        "Blue", "Blue/deep", "Blue/deep/er", "Blue/deep/er/b.bmp", "Blue/img", "Blue/img/a.bmp",
        "Blue/skin.ini", "Blue/win", "Blue/win/style.bmp"}));
    std::ifstream in(skins_ / "Blue" / "skin.ini");
    std::string first;
    std::getline(in, first);
    // getline splits on '\n' only, so the kept '\r' shows the file's bytes were written unchanged.
    EXPECT_EQ(first, "[background]\r");
}

TEST_F(SkinArchiveTest, HostileArchivesAreRefusedAndWriteNothing)
{
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        SkinArchiveLimits limits;
    };
    // Small limits let the entry-count and total-size cases trip without writing huge archives.
    SkinArchiveLimits small;
    small.maxEntries = 10;
    small.maxFileBytes = 1 << 20;
    small.maxTotalBytes = 2 << 20;
    const std::string evil = "../outside/evil.txt";
    std::vector<Case> cases = {
        {"parent path", {{"skin.ini", "ok"}, {evil, "x"}}, {}},
        {"deep parent path", {{"skin.ini", "ok"}, {"a/b/../../../outside/evil.txt", "x"}}, {}},
        {"backslash parent", {{"skin.ini", "ok"}, {"..\\outside\\evil.txt", "x"}}, {}},
        {"absolute path", {{"skin.ini", "ok"}, {(root_ / "outside/evil.txt").string(), "x"}}, {}},
        {"drive path", {{"skin.ini", "ok"}, {"C:/outside/evil.txt", "x"}}, {}},
        {"symlink out", {{"skin.ini", "ok"}, {"img", "", AE_IFLNK, (root_ / "outside").string()},
                         {"img/evil.txt", "x"}}, {}},
        {"symlink in", {{"skin.ini", "ok"}, {"l", "", AE_IFLNK, "skin.ini"}}, {}},
        {"too many entries", {}, small},
        {"zip bomb, one file", {{"skin.ini", "ok"}, {"bomb.bmp", "", AE_IFREG, "", 40ull << 20}}, {}},
        {"zip bomb, many files", {{"a", "", AE_IFREG, "", 900 << 10}, {"b", "", AE_IFREG, "", 900 << 10},
                                  {"c", "", AE_IFREG, "", 900 << 10}}, small},
    };
    // Eleven entries are added here, one more than the limit of 10.
    for (Case& c : cases)
        if (std::string(c.what) == "too many entries")
            for (int i = 0; i < 11; ++i)
                c.entries.push_back({"f" + std::to_string(i), "x"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path zip = root_ / "hostile.zip";
        WriteZip(zip, c.entries);
        SkinArchiveResult r = ExtractSkinArchive(zip.string(), (skins_ / "hostile/").string(), c.limits);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        // The streamed message is evaluated only when the check fails, so front() is called on a
        // non-empty listing.
        EXPECT_TRUE(Listing(skins_).empty()) << Listing(skins_).front();
        EXPECT_TRUE(Listing(root_ / "outside").empty());
        // Clears the target between cases so each case starts from an empty skins folder;
        // hostile.zip is overwritten each time.
        fs::remove_all(skins_ / "hostile");
    }
}

TEST_F(SkinArchiveTest, LinkAlreadyInTargetIsNotFollowed)
{
    fs::create_directories(skins_ / "Blue");
    // The target already holds a directory symlink to outside, so writing img/a.bmp through it
    // would land outside.
    fs::create_directory_symlink(root_ / "outside", skins_ / "Blue" / "img");
    fs::path zip = root_ / "Blue.zip";
    WriteZip(zip, {{"skin.ini", "x"}, {"img/a.bmp", "x"}});
    SkinArchiveResult r = ExtractSkinArchive(zip.string(), (skins_ / "Blue").string());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(Listing(root_ / "outside").empty());
    // Refusal must leave even the harmless skin.ini unwritten.
    EXPECT_FALSE(fs::exists(skins_ / "Blue" / "skin.ini"));
}

TEST_F(SkinArchiveTest, NotAZipIsRefused)
{
    std::ofstream(root_ / "fake.zip") << "this is text, not an archive";
    SkinArchiveResult r = ExtractSkinArchive((root_ / "fake.zip").string(), (skins_ / "fake").string());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(Listing(skins_).empty());
}

TEST(SkinNameFromArchive, CutsFolderAndEverythingFromFirstDot)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/Blue.zip", "Blue"}, {"/home/u/blue.v2.ZIP", "blue"}, {"Plain.zip", "Plain"},
        {"/a.b/c.zip", "c"}, {"/home/u/.zip", ""}, {"C:\\x\\Win.zip", "Win"}};
    for (auto [path, name] : cases)
        EXPECT_EQ(SkinNameFromArchive(path), name) << path;
}

} // namespace
