/*
 * Checks the Debian package built from this build folder. The Package fixture has CPack build the
 * package once for the whole suite, keeps the path of a .deb it finds in the output folder, and
 * unpacks it with dpkg into a temporary root that every Package test reads through Root(). The
 * tests then look at the archive listing and its Depends field, run the unpacked programs against
 * a local POP3 server and as an offscreen desktop start, and validate the desktop entry, metainfo,
 * icons and manual pages with outside tools. A last test runs the build-tree binaries to check
 * their option handling.
 */
#include "platform/linux/DesktopEntry.h"
#include "TestServers.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using mirla::test::DovecotServer;
using mirla::test::ReadFile;
using mirla::test::RunProgram;
using mirla::test::TempDir;
using mirla::test::WaitUntil;
using mirla::test::WriteFile;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Width and height from a PNG's header chunk.
std::pair<int, int> PngSize(const std::string& path)
{
    const std::string data = ReadFile(path);
    // Only bytes 1 to 3 of the signature are compared. A file shorter than 24 bytes cannot hold
    // the header's width and height, so it yields {0, 0}, which never matches an expected size.
    if (data.size() < 24 || data.compare(1, 3, "PNG") != 0)
        return {0, 0};
    // Reads four bytes with the most significant first. Casting each byte to unsigned char keeps
    // bytes of 0x80 and above from sign-extending. For example, the bytes 00 00 00 30 give 48.
    auto be32 = [&](std::size_t at) {
        return int((unsigned char)data[at]) << 24 | int((unsigned char)data[at + 1]) << 16 |
               int((unsigned char)data[at + 2]) << 8 | int((unsigned char)data[at + 3]);
    };
    // The width is at offset 16 and the height at 20. They follow the 8-byte signature, the 4-byte
    // chunk length and the 4-byte chunk type.
    return {be32(16), be32(20)};
}

// One package for the whole program: built from this build folder by CPack,
// listed, and unpacked into a throwaway root.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Suite-wide state is kept in static pointers, so it is made here and freed in
        // TearDownTestSuite. The output folder and the unpack root both live under this temporary
        // folder.
        work_ = new TempDir("mirla-package");
        std::string out, err;
        // The captured output and error text serve only as the failure message when CPack exits
        // non-zero.
        const int rc = RunProgram({MIRLA_CPACK, "--config", MIRLA_CPACK_CONFIG, "-B", work_->Path() + "/out"}, &out, &err);
        ASSERT_EQ(rc, 0) << out << err;
        for (const auto& e : fs::directory_iterator(work_->Path() + "/out"))
            if (e.path().extension() == ".deb")
                deb_ = new std::string(e.path().string());
        ASSERT_NE(deb_, nullptr) << out;
        root_ = new std::string(work_->Path() + "/root");
        // dpkg -x only extracts the files into the root; nothing is installed into the system.
        ASSERT_EQ(RunProgram({"dpkg", "-x", *deb_, *root_}), 0);
    }
    static void TearDownTestSuite()
    {
        delete deb_;
        delete root_;
        delete work_;
        // Nulling the pointers lets a later setup start again from a clean state.
        deb_ = root_ = nullptr;
        work_ = nullptr;
    }
    // Prefixes the unpack root, so the path must begin with "/", as in Root("/usr/bin/mirla").
    static std::string Root(const std::string& path) { return *root_ + path; }

    static TempDir* work_;
    static std::string* deb_;
    static std::string* root_;
};

TempDir* Package::work_ = nullptr;
std::string* Package::deb_ = nullptr;
std::string* Package::root_ = nullptr;

} // namespace

TEST_F(Package, HoldsTheProgramsTheirDataAndDesktopFilesAndNothingFromTheBuild)
{
    // rfind with position 0 is a starts-with test: the file name must begin with "mirla_", the
    // version and "_".
    EXPECT_EQ(fs::path(*deb_).filename().string().rfind("mirla_" MIRLA_VERSION "_", 0), 0u) << *deb_;
    std::string listing, info;
    ASSERT_EQ(RunProgram({"dpkg-deb", "-c", *deb_}, &listing), 0);
    std::set<std::string> files;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // Each dpkg-deb -c line ends in a path such as " ./usr/bin/mirla". Taking the text from
        // two characters past the match drops " ." and keeps "/usr/bin/mirla". Directory entries
        // keep their trailing "/".
        const std::size_t at = line.find(" ./");
        if (at != std::string::npos)
            files.insert(line.substr(at + 2));
    }
    for (const char* want : {
             "/usr/bin/mirla", "/usr/bin/mirla-cli", "/usr/share/mirla/Mirla.ini",
             "/usr/share/mirla/skins/Default/skin.ini", "/usr/share/mirla/skins/Graphite/skin.ini",
             "/usr/share/mirla/guide/index.html", "/usr/share/applications/mirla.desktop",
             "/usr/share/metainfo/org.mirla.Mirla.metainfo.xml", "/usr/share/icons/hicolor/scalable/apps/mirla.svg",
             "/usr/share/icons/hicolor/48x48/apps/mirla.png", "/usr/share/man/man1/mirla.1.gz",
             "/usr/share/man/man1/mirla-cli.1.gz", "/usr/share/doc/mirla/copyright"})
        EXPECT_TRUE(files.count(want)) << want;
    for (const std::string& f : files) {
        const std::string name = fs::path(f).filename().string();
        // The build-only words are searched anywhere in the path, but "gtest" only in the file
        // name.
        EXPECT_FALSE(Contains(f, "test") || Contains(f, "bench") || Contains(f, "skingen") ||
                     Contains(f, "demo") || Contains(f, "reference") || Contains(name, "gtest"))
            << f;
        // Entries ending in "/" are directories such as "/usr/bin/" itself, so they are not
        // counted as programs.
        if (f.rfind("/usr/bin/", 0) == 0 && !f.ends_with("/")) {
            EXPECT_TRUE(f == "/usr/bin/mirla" || f == "/usr/bin/mirla-cli") << f;
        }
    }
    // Dependencies computed from the programs, not written by hand.
    ASSERT_EQ(RunProgram({"dpkg-deb", "-f", *deb_, "Depends"}, &info), 0);
    EXPECT_TRUE(Contains(info, "libqt6widgets6")) << info;
    EXPECT_TRUE(Contains(info, "libssl3")) << info;
}

TEST_F(Package, UnpackedProgramsRunAndFindTheirDataUnderTheirOwnRoot)
{
    std::string out, err;
    EXPECT_EQ(RunProgram({Root("/usr/bin/mirla-cli"), "--version"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "mirla-cli " MIRLA_VERSION "\n");

    // A check against a real server, from the unpacked program.
    DovecotServer pop3({{"alice", "alice-pw"}});
    pop3.Deliver("alice", "From: a@example.org\r\nSubject: one\r\n\r\nBody\r\n");
    TempDir config;
    std::string stored;
    // The password subcommand reads the plain password from standard input and prints the form to
    // store. Trailing CR and LF are stripped before it goes into the ini file.
    ASSERT_EQ(RunProgram({"sh", "-c", "printf alice-pw | '" + Root("/usr/bin/mirla-cli") + "' password"}, &stored), 0);
    while (!stored.empty() && (stored.back() == '\n' || stored.back() == '\r'))
        stored.pop_back();
    // The account file uses CR LF lines and points at the port of the local test server.
    WriteFile(config.Path() + "/Accounts.ini", "[Account1]\r\nacc_name = box\r\nhost_name = 127.0.0.1\r\nport_number = " +
                                                   std::to_string(pop3.Port()) +
                                                   "\r\nuser_name = alice\r\npassword = " + stored + "\r\n");
    out.clear();
    EXPECT_EQ(RunProgram({Root("/usr/bin/mirla-cli"), "check", "--config-dir", config.Path()}, &out, &err), 0) << err;
    // The output is expected to contain the account name followed by 1, matching the single
    // delivered message.
    EXPECT_TRUE(Contains(out, "box 1 ")) << out;

    // The desktop program seeds a new settings folder from <root>/usr/share/mirla.
    TempDir home, runtime;
    const std::string settings = home.Path() + "/settings";
    fs::create_directories(settings);
    WriteFile(settings + "/Accounts.ini", "");   // no wizard
    // The child unsets MIRLA_DATA_DIR so the desktop program must find its data from its own
    // unpacked location. HOME-related variables point into temporary folders. _exit(127) covers a
    // failed exec.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("env", "env", "-u", "MIRLA_DATA_DIR", "-u", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM=offscreen",
                 ("MIRLA_HOME=" + settings).c_str(), ("XDG_RUNTIME_DIR=" + runtime.Path()).c_str(),
                 ("XDG_CONFIG_HOME=" + home.Path()).c_str(), Root("/usr/bin/mirla").c_str(), nullptr);
        ::_exit(127);
    }
    const std::string seeded = settings + "/Mirla.ini";
    // The wait gives up after 10000 ms, polling every 50 ms. Its result is not checked here; the
    // assertion after the child is reaped decides.
    WaitUntil([&] { return fs::exists(seeded); }, 10000, 50);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(fs::exists(seeded));
    EXPECT_TRUE(fs::exists(settings + "/skins/Default/skin.ini"));
    EXPECT_TRUE(fs::exists(settings + "/skins/Graphite/skin.ini"));
    const std::string ini = ReadFile(seeded);
    // The seeded skin path must point into the new settings folder, not into the package root.
    EXPECT_TRUE(Contains(ini, "current_skin = " + settings + "/skins/Default/")) << ini;
    EXPECT_TRUE(Contains(ini, "notify =1\r\n")) << ini;
}

TEST_F(Package, DesktopEntryMetadataAndIconsAreValid)
{
    const std::string entryPath = Root("/usr/share/applications/mirla.desktop");
    std::string out, err;
    EXPECT_EQ(RunProgram({"desktop-file-validate", entryPath}, &out, &err), 0) << out << err;
    // Any output counts as a failure, so warnings fail the test as well as errors.
    EXPECT_EQ(out + err, "");
    const std::string metainfo = Root("/usr/share/metainfo/org.mirla.Mirla.metainfo.xml");
    EXPECT_EQ(RunProgram({"appstreamcli", "validate", "--no-net", metainfo}, &out, &err), 0) << out << err;
    EXPECT_TRUE(Contains(ReadFile(metainfo), "<screenshot type=\"default\">"));
    EXPECT_TRUE(Contains(ReadFile(metainfo), "<release version=\"" MIRLA_VERSION "\""));

    const std::string entry = ReadFile(entryPath);
    const struct {
        const char* key;
        const char* value;
    } keys[] = {{"Exec", "mirla %f"},          {"Icon", "mirla"},
                {"Categories", "Network;Email;"}, {"StartupWMClass", "Mirla"},
                {"Name", "Mirla"},             {"GenericName", "Mail Watcher"},
                {"GenericName[zh_TW]", "郵件監看程式"}};
    for (const auto& k : keys)
        EXPECT_EQ(DesktopEntry::Value(entry, k.key).value_or("(none)"), k.value) << k.key;
    for (const char* key : {"Name[zh_TW]", "Comment", "Comment[zh_TW]"})
        EXPECT_TRUE(DesktopEntry::Value(entry, key).has_value()) << key;

    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string png = Root("/usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                                     "/apps/mirla.png");
        // Each hicolor size folder must hold a square PNG of exactly that size; an unreadable file
        // gives {0, 0} and fails.
        EXPECT_EQ(PngSize(png), std::make_pair(size, size)) << png;
    }
    EXPECT_TRUE(Contains(ReadFile(Root("/usr/share/icons/hicolor/scalable/apps/mirla.svg")), "<svg"));
}

TEST_F(Package, ManualPagesRenderCleanlyAndDocumentEverySubcommand)
{
    for (const char* page : {"mirla", "mirla-cli"}) {
        SCOPED_TRACE(page);
        const std::string gz = Root(std::string("/usr/share/man/man1/") + page + ".1.gz");
        std::string out, err;
        // groff -ww turns on all warnings and -z discards the rendered text, so anything on
        // standard error is a warning.
        EXPECT_EQ(RunProgram({"sh", "-c", "zcat '" + gz + "' | groff -ww -man -Tutf8 -z"}, &out, &err), 0);
        EXPECT_EQ(err, "");
        // A fixed width and locale make the rendering independent of the terminal running the
        // test.
        EXPECT_EQ(RunProgram({"env", "MANWIDTH=80", "LC_ALL=C.UTF-8", "man", "-l", gz}, &out, &err), 0) << err;
        EXPECT_EQ(err, "");
        EXPECT_TRUE(Contains(out, "SYNOPSIS")) << out;
        EXPECT_TRUE(Contains(out, "MIRLA_HOME")) << out;
        EXPECT_TRUE(Contains(out, "SSL_CERT_FILE")) << out;
        EXPECT_TRUE(Contains(out, "EXIT STATUS")) << out;
    }
    // Each command mirla-cli lists has its paragraph.
    std::string help, man;
    ASSERT_EQ(RunProgram({Root("/usr/bin/mirla-cli"), "--help"}, &help), 0);
    // The wide page keeps each "mirla-cli name" on one line, so the search for it does not miss a
    // wrapped line.
    ASSERT_EQ(RunProgram({"env", "MANWIDTH=200", "LC_ALL=C.UTF-8", "man", "-l",
                          Root("/usr/share/man/man1/mirla-cli.1.gz")}, &man), 0);
    std::istringstream lines(help);
    int commands = 0;
    for (std::string line; std::getline(lines, line);) {
        // Only command lines are kept; option lines starting "  mirla-cli --" are skipped. From "
        // mirla-cli check [--config-dir DIR]", the text from index 12 up to the next space gives
        // "check". With no space, the substring runs to the end of the line.
        if (line.rfind("  mirla-cli ", 0) != 0 || line.rfind("  mirla-cli --", 0) == 0)
            continue;
        const std::string name = line.substr(12, line.find(' ', 12) - 12);
        ++commands;
        EXPECT_TRUE(Contains(man, "mirla-cli " + name)) << name;
    }
    // Requiring at least five commands keeps a change in the help layout that matches nothing from
    // passing silently.
    EXPECT_GE(commands, 5);
}

TEST(ProgramOptions, HelpVersionAndWrongOptionsFollowGnuConventions)
{
    // These cases run the binaries in the build tree, not the unpacked package.
    const std::string bin = MIRLA_BIN_DIR;
    const struct {
        std::vector<std::string> argv;
        int status;
        const char* out;   // the start of standard output ("" = nothing)
        const char* err;   // part of standard error ("" = nothing)
    } cases[] = {
        {{bin + "/mirla", "--help"}, 0, "Usage: mirla [--config-dir DIR] [FILE]\n", ""},
        {{bin + "/mirla", "--version"}, 0, "mirla " MIRLA_VERSION "\n", ""},
        {{bin + "/mirla", "--config-dir", "/x", "--version"}, 0, "mirla " MIRLA_VERSION "\n", ""},
        {{bin + "/mirla", "--bogus"}, 2, "", "mirla: unrecognized option '--bogus'\nUsage: mirla"},
        {{bin + "/mirla", "-x", "file"}, 2, "", "unrecognized option '-x'"},
        {{bin + "/mirla", "--config-dir"}, 2, "", "Usage: mirla"},
        {{bin + "/mirla-cli", "--help"}, 0, "Usage: mirla-cli COMMAND", ""},
        {{bin + "/mirla-cli", "help"}, 0, "Usage: mirla-cli COMMAND", ""},
        {{bin + "/mirla-cli", "--version"}, 0, "mirla-cli " MIRLA_VERSION "\n", ""},
        {{bin + "/mirla-cli", "check", "--help"}, 0, "Usage: mirla-cli check [--config-dir DIR]", ""},
        {{bin + "/mirla-cli"}, 2, "", "Usage: mirla-cli COMMAND"},
        {{bin + "/mirla-cli", "--bogus"}, 2, "", "mirla-cli: unrecognized option '--bogus'\nUsage: mirla-cli"},
        {{bin + "/mirla-cli", "frobnicate"}, 2, "", "mirla-cli: unknown command 'frobnicate'"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        const int status = RunProgram(c.argv, &out, &err);
        std::string shown;
        for (const std::string& a : c.argv)
            shown += fs::path(a).filename().string() + " ";
        EXPECT_EQ(status, c.status) << shown;
        // A non-empty expected output must be a prefix of standard output, while expected error
        // text may appear anywhere. An empty expectation requires that stream to be empty.
        if (*c.out)
            EXPECT_EQ(out.rfind(c.out, 0), 0u) << shown << out;
        else
            EXPECT_EQ(out, "") << shown;
        if (*c.err)
            EXPECT_TRUE(Contains(err, c.err)) << shown << err;
        else
            EXPECT_EQ(err, "") << shown;
    }
}
