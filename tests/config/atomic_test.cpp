// Failed writes must leave the old file whole and no temporary file behind.
// Tests may run as root, where permission bits do not stop writes, so the
// failures are made with a file-size limit and with small tmpfs mounts in a
// private user and mount namespace (each in a child process, so the test
// process itself is not limited).
#include "config/AddressBook.h"
#include "config/AtomicFile.h"
#include "config/ConfigFiles.h"
#include "TestDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A child returns this exit code when the system refuses the setup, and the parent turns it into
// GTEST_SKIP. No test body returns it for any other reason.
constexpr int kSkip = 77;

// Runs `body` in a child process and returns its exit code (-1 on a crash).
int InChild(const std::function<int()>& body)
{
    // The child leaves with _exit, so it does not run exit handlers or flush stdio buffers copied
    // from the parent. The exit code keeps only its low 8 bits. A child ended by a signal gives
    // -1.
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names are sorted so they can be compared with fixed lists. This is how the tests prove that
// no temporary file is left behind.
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns true only if the flush succeeded, so a short write on a full file system reports false.
bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

Settings BigSettings()
{
    Settings s;
    s.current_skin = "/skins/Default/";
    s.wavsnd = std::string(64 * 1024, 'w');   // larger than every limit below
    return s;
}

// The whole text goes in a single write(), as the kernel's id map files require.
bool WriteMap(const char* file, const std::string& text)
{
    int fd = ::open(file, O_WRONLY);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// In the child: become root of a new user namespace with a private mount
// table and mount a tmpfs of `size` on `dir`. False when the system does not
// allow it.
bool MountPrivateTmpfs(const std::string& dir, const char* size)
{
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    // An unprivileged process must write "deny" to setgroups before it may write gid_map. The
    // result of that write is not checked.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    WriteMap("/proc/self/setgroups", "deny");
    // Only the caller's own uid and gid are mapped, to 0, which gives root inside the namespace
    // only.
    if (!WriteMap("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteMap("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return false;
    // Making every mount private keeps the tmpfs mount below from showing in the parent's mount
    // table.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    std::string opts = std::string("size=") + size + ",mode=0700";
    return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

// After each failed save, the old file must still read back as exactly these bytes.
const std::string kOld = "current_skin = /old/\r\nminutes = 9\r\n";

}  // namespace

TEST(AtomicWrite, ReplacesAndKeepsPermissions)
{
    TestDir dir;
    std::string path = dir.Write("f.ini", "old");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string error = "untouched";
    // On success, the error string must be left as it was. The existing file keeps its 0640 mode,
    // and a new file gets 0600.
    ASSERT_TRUE(WriteFileAtomically(path, "new content", &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(dir.Read("f.ini"), "new content");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WriteFileAtomically(dir.File("new.ini"), ""));
    EXPECT_EQ(fs::status(dir.File("new.ini")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"f.ini", "new.ini"}));
}

TEST(AtomicWrite, LinkedFileIsReplacedAtItsTarget)
{
    TestDir dir;
    std::string target = dir.Write("dotfiles/Mirla.ini", "old");
    fs::create_directory(dir.File("cfg"));
    // The link is absolute. After the write it must still be a link, its target holds the new
    // text, and no temporary file is left next to the target.
    fs::create_symlink(target, dir.File("cfg/Mirla.ini"));
    ASSERT_TRUE(WriteFileAtomically(dir.File("cfg/Mirla.ini"), "new"));
    EXPECT_TRUE(fs::is_symlink(dir.File("cfg/Mirla.ini")));
    EXPECT_EQ(dir.Read("dotfiles/Mirla.ini"), "new");
    EXPECT_EQ(Entries(dir.File("dotfiles")), std::vector<std::string>{"Mirla.ini"});
}

// Only a link that ends at a file is written through; whatever else stands
// at the path (or at the link's end) is refused and left exactly as it was.
TEST(AtomicWrite, NothingButAFileIsReplaced)
{
    struct Case {
        const char* what;
        // Makes the thing in the way; false when it cannot be made here.
        bool (*make)(const TestDir&);
    };
    // A case whose thing cannot be made here is reported with a NOTE and skipped. For example,
    // mknod fails without the right to make device nodes.
    const Case cases[] = {
        {"pipe", [](const TestDir& d) { return ::mkfifo(d.File("Mirla.ini").c_str(), 0600) == 0; }},
        {"link to a pipe",
         [](const TestDir& d) {
             return ::mkfifo(d.File("pipe").c_str(), 0600) == 0 &&
                    ::symlink(d.File("pipe").c_str(), d.File("Mirla.ini").c_str()) == 0;
         }},
        {"link to nothing", [](const TestDir& d) { return ::symlink(d.File("gone").c_str(), d.File("Mirla.ini").c_str()) == 0; }},
        {"link to a folder",
         [](const TestDir& d) {
             return ::mkdir(d.File("folder").c_str(), 0700) == 0 &&
                    ::symlink(d.File("folder").c_str(), d.File("Mirla.ini").c_str()) == 0;
         }},
        // A private copy of /dev/null's device (needs the right to make
        // device nodes, which root has).
        {"link to a device",
         [](const TestDir& d) {
             return ::mknod(d.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                    ::symlink(d.File("null").c_str(), d.File("Mirla.ini").c_str()) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        if (!c.make(dir)) {
            std::printf("[   NOTE   ] %s not made here: %s\n", c.what, std::strerror(errno));
            continue;
        }
        // lstat records the entry at the path itself and stat records the link's end. A link to
        // nothing has no end, so `hasEnd` is false for it.
        struct stat before {}, beforeEnd {};
        ASSERT_EQ(::lstat(dir.File("Mirla.ini").c_str(), &before), 0);
        const bool hasEnd = ::stat(dir.File("Mirla.ini").c_str(), &beforeEnd) == 0;
        const std::vector<std::string> names = Entries(dir.path());

        std::string error;
        // The save must fail with "cannot write " in the error. Mode and inode of both the entry
        // and its end must be unchanged, and no entry may be added.
        EXPECT_FALSE(SaveConfig(dir.path(), Settings(), &error));
        EXPECT_NE(error.find("cannot write "), std::string::npos) << error;

        struct stat after {}, afterEnd {};
        ASSERT_EQ(::lstat(dir.File("Mirla.ini").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(::stat(dir.File("Mirla.ini").c_str(), &afterEnd) == 0, hasEnd);
        if (hasEnd) {
            EXPECT_EQ(afterEnd.st_mode, beforeEnd.st_mode);
            EXPECT_EQ(afterEnd.st_ino, beforeEnd.st_ino);
        }
        EXPECT_EQ(Entries(dir.path()), names);
    }
}

TEST(AtomicWrite, LinkToTheSystemNullDeviceIsRefused)
{
    TestDir dir;
    fs::create_symlink("/dev/null", dir.File("Accounts.ini"));
    std::string error;
    EXPECT_FALSE(SaveAccounts(dir.path(), TAccountList(), 0, &error));
    // The error names the link's end, /dev/null, rather than the link. The device and the link
    // both stay in place.
    EXPECT_EQ(error, "cannot write /dev/null: it is a device, not a file");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_symlink(dir.File("Accounts.ini")));
}

// Accounts.ini holds passwords: only its owner reads it, however it was
// before and whatever the umask. Other files keep the mode the user gave.
TEST(AtomicWrite, PasswordFileIsTheOwnersAlone)
{
    TestDir dir;
    // With umask 0, a created file would be world-readable unless the save sets its mode itself.
    // The old umask is restored before any assertion can end the test early.
    const mode_t oldMask = ::umask(0);
    dir.Write("Accounts.ini", "old");
    dir.Write("QoKiller.ini", "old");
    ::chmod(dir.File("Accounts.ini").c_str(), 0644);
    ::chmod(dir.File("QoKiller.ini").c_str(), 0644);
    TAccountList accounts;
    auto a = std::make_unique<TPOPAcc>();
    a->acc_name = "box";
    a->user_name = "u";
    a->password = "secret";
    accounts.Append("box", std::move(a));
    const bool saved = SaveAccounts(dir.path(), accounts, 0);
    const bool killerSaved = SaveKiller(dir.path(), TKillerList());
    TestDir fresh;
    const bool freshSaved = SaveAccounts(fresh.path(), accounts, 0);
    ::umask(oldMask);
    ASSERT_TRUE(saved && killerSaved && freshSaved);
    auto mode = [](const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(dir.File("Accounts.ini")), 0600u);
    EXPECT_EQ(mode(fresh.File("Accounts.ini")), 0600u);
    EXPECT_EQ(mode(dir.File("QoKiller.ini")), 0644u);
}

// Mirla.ini and Accounts.ini are the owner's alone after a save, under a
// permissive umask and a common one, whether they were there (wider) or not.
TEST(AtomicWrite, SettingsFilesAreTheOwnersAloneUnderAnyUmask)
{
    auto mode = [](const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    };
    TAccountList accounts;
    auto a = std::make_unique<TPOPAcc>();
    a->acc_name = "box";
    a->user_name = "u";
    a->password = "secret";
    accounts.Append("box", std::move(a));
    Settings settings;
    settings.current_skin = "/skins/x/";
    // Four cases in all. Files that existed are first set to 0666 & ~mask, which is 0644 under 022
    // and 0666 under 0.
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask << (existed ? ", file there" : ", new"));
            TestDir dir;
            const mode_t oldMask = ::umask(mask);
            if (existed) {
                for (const char* name : {"Accounts.ini", "Mirla.ini"}) {
                    dir.Write(name, "old");
                    ::chmod(dir.File(name).c_str(), 0666 & ~mask);
                }
            }
            // The umask is restored before ASSERT_TRUE, so a failure cannot leave the test process
            // with a changed umask.
            const bool saved = SaveAccounts(dir.path(), accounts, 0) && SaveConfig(dir.path(), settings);
            ::umask(oldMask);
            ASSERT_TRUE(saved);
            EXPECT_EQ(mode(dir.File("Accounts.ini")), 0600u);
            EXPECT_EQ(mode(dir.File("Mirla.ini")), 0600u);
        }
    }
}

// A failed address-book append leaves the file as it was, not a cut line.
TEST(AtomicWrite, AddressBookAppendThatCannotBeWrittenLeavesTheFile)
{
    TestDir dir;
    const std::string old = "a@example.org\r\nb@example.org";   // no last line end
    dir.Write("QoAddr.ini", old);
    int code = InChild([&] {
        // With SIGXFSZ ignored, writing past the limit fails with an error instead of killing the
        // child. The old file is 28 bytes, and adding the 112-byte address and its line ends goes
        // past the 64-byte limit.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return kSkip;
        return AppendToAddressBook(dir.path(), std::string(100, 'c') + "@example.org") ? 1 : 0;
    });
    if (code == kSkip)
        GTEST_SKIP() << "setrlimit(RLIMIT_FSIZE) refused";
    // Exit code 0 means the append reported failure. Code 1 would mean it wrongly succeeded.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dir.Read("QoAddr.ini"), old);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"QoAddr.ini"});

    ASSERT_TRUE(AppendToAddressBook(dir.path(), "c@example.org"));
    // The old text has no final line end, so the append adds CRLF before the new entry and another
    // CRLF after it.
    EXPECT_EQ(dir.Read("QoAddr.ini"), old + "\r\nc@example.org\r\n");
}

TEST(AtomicWrite, FolderInTheWayOrMissingFolderFails)
{
    TestDir dir;
    // A folder stands at the file's path. The save must fail with an error naming Mirla.ini and
    // leave the folder as it was.
    fs::create_directory(dir.File("Mirla.ini"));
    std::string error;
    EXPECT_FALSE(SaveConfig(dir.path(), Settings(), &error));
    EXPECT_NE(error.find("Mirla.ini"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir.File("Mirla.ini")));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"Mirla.ini"});

    error.clear();
    // A missing folder is not created, and the error is not empty.
    EXPECT_FALSE(SaveKiller(dir.File("no/such/folder"), TKillerList(), &error));
    EXPECT_FALSE(error.empty());
}

TEST(AtomicWrite, FileSizeLimitLeavesTheOldFile)
{
    TestDir dir;
    dir.Write("Mirla.ini", kOld);
    int code = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        // kOld fits well under 1024 bytes, while BigSettings does not. Code 1 means the save
        // wrongly succeeded; code 2 means the error does not name the file.
        rlimit lim{1024, 1024};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return kSkip;
        std::string error;
        if (SaveConfig(dir.path(), BigSettings(), &error))
            return 1;
        return error.find("Mirla.ini") == std::string::npos ? 2 : 0;
    });
    if (code == kSkip)
        GTEST_SKIP() << "setrlimit(RLIMIT_FSIZE) refused";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dir.Read("Mirla.ini"), kOld);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"Mirla.ini"});
}

TEST(AtomicWrite, FullDiskLeavesTheOldFile)
{
    TestDir dir;
    std::string mnt = dir.File("mnt");
    fs::create_directory(mnt);
    int code = InChild([&] {
        // The tmpfs is 64 KiB. The filler grows in 4096-byte blocks until a write or flush fails,
        // leaving no space for a new file.
        if (!MountPrivateTmpfs(mnt, "64k"))
            return kSkip;
        if (!WriteText(mnt + "/Mirla.ini", kOld))
            return 3;
        // Fill the rest of the file system.
        {
            std::ofstream fill(mnt + "/filler", std::ios::binary);
            std::string block(4096, 'f');
            while (fill.write(block.data(), std::streamsize(block.size())) && fill.flush()) {
            }
        }
        std::string error;
        if (SaveConfig(mnt, BigSettings(), &error))
            return 1;
        if (ReadFile(mnt + "/Mirla.ini") != kOld)
            return 2;
        auto names = Entries(mnt);
        // Only the old file and the filler may remain, with no temporary file. Code 5 means the
        // save failed without giving a reason.
        if (names != std::vector<std::string>{"Mirla.ini", "filler"})
            return 4;
        return error.empty() ? 5 : 0;
    });
    if (code == kSkip)
        GTEST_SKIP() << "cannot mount a small tmpfs here (user namespaces not allowed), full disk not arranged";
    EXPECT_EQ(code, 0);
}

TEST(AtomicWrite, ReadOnlyFolderLeavesTheOldFile)
{
    // A read-only mount stops root as well.
    TestDir dir;
    std::string mnt = dir.File("mnt");
    fs::create_directory(mnt);
    int code = InChild([&] {
        if (!MountPrivateTmpfs(mnt, "1m"))
            return kSkip;
        if (!WriteText(mnt + "/QoKiller.ini", kOld))
            return 3;
        // The folder is remounted read-only after the old file is written. A read-only mount stops
        // writes even from root inside the namespace.
        if (::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return kSkip;
        TKillerList killer;
        killer.Append("x");
        std::string error;
        if (SaveKiller(mnt, killer, &error))
            return 1;
        if (ReadFile(mnt + "/QoKiller.ini") != kOld)
            return 2;
        return Entries(mnt) == std::vector<std::string>{"QoKiller.ini"} && !error.empty() ? 0 : 4;
    });
    if (code == kSkip)
        GTEST_SKIP() << "cannot mount a read-only tmpfs here (user namespaces not allowed)";
    EXPECT_EQ(code, 0);
}

TEST(AtomicWrite, ReadOnlyFolderByPermissionBits)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: permission bits do not stop writes (the read-only mount test covers it)";
    TestDir dir;
    dir.Write("QoRemind.ini", kOld);
    // The folder is left read and search only, so no new entry, such as a temporary file, can be
    // made in it. Owner rights are restored right after the save attempt.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    std::string error;
    EXPECT_FALSE(SaveReminders(dir.path(), TRemindList(), &error));
    EXPECT_FALSE(error.empty());
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(dir.Read("QoRemind.ini"), kOld);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"QoRemind.ini"});
}
