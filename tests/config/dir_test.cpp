/*
 * Tests how the settings folder is chosen, created and filled on first use, and how the command
 * line names it. EnvGuard lets a test set or unset environment variables and puts the earlier
 * values back when it goes out of scope. MakeDefaults builds a fake installation folder that holds
 * a settings template and two skins. The tests follow the steps in order: ResolveConfigDir,
 * EnsureConfigDir, SeedConfigDir, then PrepareConfigDir, which does all of them. The seeded folder
 * is then read back through ReadMirlaIni and LitConfig, and ParseCommonOptions is checked against
 * a table of argument lists.
 */
#include "config/CommandLine.h"
#include "config/ConfigDir.h"
#include "config/ConfigFiles.h"
#include "TestDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Sets or unsets environment variables for one test and restores them.
class EnvGuard {
public:
    // Only the first Set of a name records its earlier value, so setting one variable several
    // times in a test still restores the value it had before the test. A null value unsets the
    // variable.
    void Set(const char* name, const char* value)
    {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // An absent variable is saved as nullopt, and the destructor then unsets it instead of
            // leaving it set to an empty string.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard()
    {
        // Only names passed to Set are restored; the rest of the environment is untouched.
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    // Each touched variable name mapped to its value before the test, or nullopt if it was unset.
    std::map<std::string, std::optional<std::string>> saved_;
};

// A fake installation: the shipped Mirla.ini and a skin.
void MakeDefaults(const TestDir& d)
{
    // The template's current_skin "Default/" and skin_dir "skins" are relative; seeding must
    // rewrite them as absolute paths under the settings folder.
    d.Write("share/Mirla.ini", "current_skin = Default/\r\nautocheck =1\r\nminutes = 5\r\nskin_dir = skins\r\n");
    d.Write("share/skins/Default/skin.ini", "[Main]\r\nbackground = back.bmp\r\n");
    // The length 5 is given explicitly so the embedded NUL byte stays in the string, and the copy
    // must keep every byte.
    d.Write("share/skins/Default/back.bmp", std::string("BM\0\x01\xFF", 5));
    // A file two folders deep checks that seeding copies nested folders, including skins other
    // than the current one.
    d.Write("share/skins/Other/pics/deep.bmp", "deep");
}

}  // namespace

TEST(ConfigDir, ResolutionOrder)
{
    // The precedence checked is: the folder given, then MIRLA_HOME, then XDG_CONFIG_HOME plus
    // "mirla", then HOME plus ".config/mirla".
    EnvGuard env;
    env.Set("MIRLA_HOME", "/m/home/");
    env.Set("XDG_CONFIG_HOME", "/xdg");
    env.Set("HOME", "/h");
    // Doubled and trailing slashes are removed, so "/given//dir/" becomes "/given/dir". The same
    // trimming turns "/m/home/" into "/m/home".
    EXPECT_EQ(ResolveConfigDir("/given//dir/"), "/given/dir");
    EXPECT_EQ(ResolveConfigDir(""), "/m/home");
    env.Set("MIRLA_HOME", "");   // empty counts as unset
    EXPECT_EQ(ResolveConfigDir(""), "/xdg/mirla");
    // Unsetting XDG_CONFIG_HOME, with MIRLA_HOME already empty, leaves only the HOME fallback.
    env.Set("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(ResolveConfigDir(""), "/h/.config/mirla");
    // A relative folder is made absolute: the seeded paths must not depend
    // on where the program was started.
    EXPECT_EQ(ResolveConfigDir("rel"), (fs::current_path() / "rel").string());
}

TEST(ConfigDir, CreatedPrivateWithItsParents)
{
    TestDir t;
    std::string dir = t.File("a/b/mirla");
    std::string error;
    ASSERT_TRUE(EnsureConfigDir(dir, &error)) << error;
    // Masking with perms::all drops the special bits, so the check is that the owner has read,
    // write and execute and group and others have nothing.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    // A second call on a folder that already exists still succeeds.
    ASSERT_TRUE(EnsureConfigDir(dir, &error));   // already there

    t.Write("file", "x");
    // A path that is a regular file fails, and the error text names the path.
    EXPECT_FALSE(EnsureConfigDir(t.File("file"), &error));
    EXPECT_NE(error.find("file"), std::string::npos);
}

TEST(ConfigDir, DefaultsFolderFromEnvironmentOrBesideTheProgram)
{
    EnvGuard env;
    // The trailing slash of the variable is removed, as in ResolveConfigDir.
    env.Set("MIRLA_DATA_DIR", "/opt/mirla/share/");
    EXPECT_EQ(DefaultsDir(), "/opt/mirla/share");
    env.Set("MIRLA_DATA_DIR", nullptr);
    // On Linux, /proc/self/exe links to the running program. Without MIRLA_DATA_DIR, a program at
    // /opt/x/bin/prog expects /opt/x/share/mirla.
    fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(DefaultsDir(), (exe.parent_path().parent_path() / "share" / "mirla").lexically_normal().string());
}

TEST(Seeding, CopiesSkinsAndPointsMirlaIniAtThem)
{
    TestDir t;
    MakeDefaults(t);
    std::string cfg = t.File("cfg");
    ASSERT_TRUE(EnsureConfigDir(cfg));
    std::string error;
    ASSERT_TRUE(SeedConfigDir(cfg, t.File("share"), &error)) << error;

    // The binary file arrives with its embedded NUL, so the copy does not treat it as text.
    EXPECT_EQ(t.Read("cfg/skins/Default/back.bmp"), std::string("BM\0\x01\xFF", 5));
    EXPECT_EQ(t.Read("cfg/skins/Other/pics/deep.bmp"), "deep");
    // Every file got its name; no temporary copy is left behind.
    for (const auto& e : fs::recursive_directory_iterator(t.File("cfg/skins")))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
    Settings s;
    ReadMirlaIni(cfg, s);
    // Seeding rewrote the relative template paths: "Default/" became cfg + "/skins/Default/", and
    // "skins" became cfg + "/skins".
    EXPECT_EQ(s.current_skin, cfg + "/skins/Default/");
    EXPECT_EQ(s.skin_dir, cfg + "/skins");
    EXPECT_TRUE(s.autocheck);
    EXPECT_EQ(s.minutes, 5);
    // The rewritten file still begins with the current_skin key that the template began with.
    EXPECT_EQ(t.Read("cfg/Mirla.ini").substr(0, 15), "current_skin = ");

    // The start then finds its skin.
    Settings loaded;
    SharedLists lists;
    // An empty Accounts.ini exists, so LitConfig does not need the wizard, and an empty
    // AccountWizard is passed.
    t.Write("cfg/Accounts.ini", "");
    ASSERT_TRUE(LitConfig(cfg, loaded, lists, {}));
    // current_skin ends with "/", so appending "skin.ini" gives the skin's own file.
    EXPECT_TRUE(fs::exists(loaded.current_skin + "skin.ini"));
}

TEST(Seeding, LargeSkinTreesArriveWhole)
{
    // More files than the copy keeps open at once.
    TestDir t;
    MakeDefaults(t);
    // Each file has a distinct size (i * 7 bytes) and a letter cycling a to z, so a short copy or
    // two files swapped would fail the compare below.
    for (int i = 0; i < 300; ++i)
        t.Write("share/skins/Many/p" + std::to_string(i) + ".bmp", std::string(std::size_t(i) * 7, char('a' + i % 26)));
    std::string cfg = t.File("cfg");
    ASSERT_TRUE(EnsureConfigDir(cfg));
    std::string error;
    ASSERT_TRUE(SeedConfigDir(cfg, t.File("share"), &error)) << error;
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(t.Read("cfg/skins/Many/p" + std::to_string(i) + ".bmp"),
                  std::string(std::size_t(i) * 7, char('a' + i % 26)))
            << i;
}

TEST(Seeding, NeverTouchesAnExistingSettingsFolder)
{
    TestDir t;
    MakeDefaults(t);
    std::string cfg = t.File("cfg");
    // An existing Mirla.ini marks the folder as set up, and seeding must leave it alone.
    t.Write("cfg/Mirla.ini", "current_skin = /mine/\r\n");
    ASSERT_TRUE(SeedConfigDir(cfg, t.File("share")));
    EXPECT_EQ(t.Read("cfg/Mirla.ini"), "current_skin = /mine/\r\n");
    EXPECT_FALSE(fs::exists(t.File("cfg/skins")));
}

TEST(Seeding, KeepsFilesAlreadyThereAndRedoesAnInterruptedSeed)
{
    TestDir t;
    MakeDefaults(t);
    std::string cfg = t.File("cfg");
    // An earlier seeding stopped after copying a file: no Mirla.ini yet.
    t.Write("cfg/skins/Default/skin.ini", "user's own");
    // With no Mirla.ini the seed runs again: the existing skin.ini is kept, the missing back.bmp
    // is copied, and Mirla.ini is written last.
    ASSERT_TRUE(SeedConfigDir(cfg, t.File("share")));
    EXPECT_EQ(t.Read("cfg/skins/Default/skin.ini"), "user's own");
    EXPECT_TRUE(fs::exists(t.File("cfg/skins/Default/back.bmp")));
    EXPECT_TRUE(fs::exists(t.File("cfg/Mirla.ini")));
}

TEST(Seeding, NoDefaultsIsAnErrorAndWritesNothing)
{
    TestDir t;
    std::string cfg = t.File("cfg");
    ASSERT_TRUE(EnsureConfigDir(cfg));
    std::string error;
    // A defaults folder that does not exist gives false with a message, and cfg is left without
    // Mirla.ini.
    EXPECT_FALSE(SeedConfigDir(cfg, t.File("nowhere"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(t.File("cfg/Mirla.ini")));
    // An empty defaults path also fails.
    EXPECT_FALSE(SeedConfigDir(cfg, "", &error));
}

TEST(Seeding, PrepareConfigDirDoesAllSteps)
{
    TestDir t;
    MakeDefaults(t);
    EnvGuard env;
    env.Set("MIRLA_DATA_DIR", t.File("share").c_str());
    env.Set("MIRLA_HOME", t.File("home/mirla").c_str());
    std::string error;
    // An empty argument falls back to MIRLA_HOME, which points inside the test folder;
    // MIRLA_DATA_DIR points at the fake installation.
    std::string dir = PrepareConfigDir("", &error);
    EXPECT_EQ(dir, t.File("home/mirla"));
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_TRUE(fs::exists(dir + "/Mirla.ini"));
    // A folder given explicitly wins over MIRLA_HOME and is created and seeded too.
    EXPECT_EQ(PrepareConfigDir(t.File("other"), &error), t.File("other"));
    EXPECT_TRUE(fs::exists(t.File("other/skins/Default/skin.ini")));
}

TEST(Seeding, ShippedDefaultMirlaIniIsWhatTheWriterWrites)
{
    // The template in the source tree is what the build stages and installs.
    std::string path = std::string(MIRLA_TEST_SOURCE_DIR) + "/data";
    Settings s;
    ReadMirlaIni(path, s);
    EXPECT_EQ(s.current_skin, "Default/");
    EXPECT_TRUE(s.autocheck);
    EXPECT_TRUE(s.icon_tray);
    EXPECT_EQ(s.minutes, 5);
    EXPECT_EQ(s.speed, 1);
    EXPECT_EQ(s.min_scroll, 20);
    EXPECT_EQ(s.smtpport, 25);
    EXPECT_TRUE(s.status_fallback);   // new users get a legible status line
    EXPECT_TRUE(s.notify);            // and desktop notifications
    EXPECT_EQ(s.qohk, "Maj+Ctrl+M");   // and a show/hide hotkey that works at once
    // Binary mode keeps the "\r\n" line ends as stored, so the byte-for-byte compare with
    // FormatConfig includes them.
    std::ifstream in(path + "/Mirla.ini", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    Settings written = s;
    // skin_dir is set to "skins" before formatting, so the shipped file must carry that relative
    // value.
    written.skin_dir = "skins";
    EXPECT_EQ(content, FormatConfig(written));
}

TEST(CommandLine, ConfigDirOptionForms)
{
    // Each case gives the arguments, the folder expected, the arguments left for the program, and
    // whether an error is expected. The option takes its value as the next argument or after "=",
    // may follow other arguments, which stay in order, and after "--" becomes an ordinary
    // argument. A missing or empty value is an error.
    struct Case {
        std::vector<std::string_view> args;
        std::string dir;
        std::vector<std::string> rest;
        bool error;
    } cases[] = {
        {{}, "", {}, false},
        {{"--config-dir", "/x"}, "/x", {}, false},
        {{"--config-dir=/y", "file.txt"}, "/y", {"file.txt"}, false},
        {{"check", "--config-dir", "/z", "acc"}, "/z", {"check", "acc"}, false},
        {{"--", "--config-dir", "/w"}, "", {"--config-dir", "/w"}, false},
        {{"--config-dir"}, "", {}, true},
        {{"--config-dir="}, "", {}, true},
        {{"--config-dir", ""}, "", {}, true},
    };
    for (const Case& c : cases) {
        CommonOptions o = ParseCommonOptions(c.args);
        EXPECT_EQ(o.configDir, c.dir);
        EXPECT_EQ(o.error.empty(), !c.error) << o.error;
        // On error, the leftover arguments are not checked.
        if (!c.error) {
            EXPECT_EQ(o.arguments, c.rest);
        }
    }
    const char* argv[] = {"mirla", "--config-dir", "/a", "/tmp/f.txt"};
    // In the argc/argv form, argv[0] is the program name and does not appear among the arguments.
    CommonOptions o = ParseCommonOptions(4, argv);
    EXPECT_EQ(o.configDir, "/a");
    EXPECT_EQ(o.arguments, std::vector<std::string>{"/tmp/f.txt"});
}
