// The real program on a real X server told to end (SIGTERM, as at logout)
// while a modal window runs its own event loop: the first start's wizard,
// the options dialog. It must end within a few seconds, with status 0 and
// the settings kept.
#include "config/ConfigDir.h"
#include "TestServers.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

using mirla::test::TempDir;

namespace {

// A settings folder seeded as on a first start and a private runtime
// folder, both under `work`; the program started on them with a log.
struct FirstStart {
    explicit FirstStart(const TempDir& work)
        : config(work.Path() + "/config"), runtime(work.Path() + "/run"), log(work.Path() + "/mirla.log"), home(work.Path())
    {
        for (const std::string& folder : {config, runtime}) {
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        }
        std::string error;
        seeded = SeedConfigDir(config, std::string(MIRLA_TEST_BINARY_DIR) + "/share/mirla", &error);
        seedError = error;
    }
    pid_t Spawn(XServer& x) const
    {
        return x.Spawn({MIRLA_BIN, "--config-dir", config}, log,
                       {{"HOME", home}, {"XDG_RUNTIME_DIR", runtime}, {"QT_QPA_PLATFORM", "xcb"}});
    }
    std::string config, runtime, log, home;
    bool seeded = false;
    std::string seedError;
};

} // namespace

// Repeated, with the signal at different moments, to catch a race.
TEST(SessionEnd, TerminationWhileTheFirstStartWizardIsUpEndsTheProgram)
{
    XServer x(XServer::Options{true, false, "1024x768x24"});
    ASSERT_TRUE(x.Ok()) << x.Error();
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TempDir work("mirla-session-end");
        const FirstStart start(work);
        ASSERT_TRUE(start.seeded) << start.seedError;
        const std::string& config = start.config;
        const std::string& log = start.log;
        ASSERT_FALSE(std::filesystem::exists(config + "/Accounts.ini"));
        const std::string mirlaIni = mirla::test::ReadFile(config + "/Mirla.ini");
        ASSERT_FALSE(mirlaIni.empty());

        const pid_t pid = start.Spawn(x);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitUntil([&] { return x.Run("xdotool search --onlyvisible --name '精靈'") == 0; }, 15000))
            << mirla::test::ReadFile(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(run * 150));

        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(x.Stop(pid, 5000), 0) << "did not end by itself with status 0\n" << mirla::test::ReadFile(log);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
        EXPECT_EQ(mirla::test::ReadFile(config + "/Mirla.ini"), mirlaIni);
        // The wizard was not finished: the next start asks again.
        EXPECT_FALSE(std::filesystem::exists(config + "/Accounts.ini"));
    }
}

// The same with the options dialog up, once the program runs: it ends with
// status 0, and the shutdown writes Mirla.ini once the dialog is gone.
TEST(SessionEnd, TerminationWhileTheOptionsDialogIsUpSavesAndEnds)
{
    XServer x(XServer::Options{true, false, "1024x768x24"});
    ASSERT_TRUE(x.Ok()) << x.Error();
    TempDir work("mirla-session-end");
    const FirstStart start(work);
    ASSERT_TRUE(start.seeded) << start.seedError;
    const std::string& config = start.config;
    const std::string& log = start.log;
    mirla::test::WriteFile(config + "/Accounts.ini", "");
    // A line no save writes: gone once the shutdown has saved.
    const std::string seeded = mirla::test::ReadFile(config + "/Mirla.ini");
    mirla::test::WriteFile(config + "/Mirla.ini", seeded + "# before\r\n");

    const pid_t pid = start.Spawn(x);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return x.Run("xdotool search --onlyvisible --name '^MIRLA$'") == 0; }, 15000))
        << mirla::test::ReadFile(log);
    // The menu is up: a visible window of the program taller than the main
    // window and its hints.
    auto menuShown = [&] {
        std::string ids;
        x.Run("xdotool search --onlyvisible --pid " + std::to_string(pid), &ids);
        std::istringstream lines(ids);
        for (std::string id; std::getline(lines, id);) {
            std::string geometry;
            x.Run("xdotool getwindowgeometry " + id, &geometry);
            const std::size_t at = geometry.find("Geometry: ");
            if (at != std::string::npos && std::stoi(geometry.substr(geometry.find('x', at) + 1)) >= 120)
                return true;
        }
        return false;
    };
    // The menu's first entry, "組態", opens the dialog.
    ASSERT_TRUE(WaitUntil(
        [&] {
            x.Run("xdotool mousemove 70 60 click 3");
            if (!WaitUntil(menuShown, 2000))
                return false;
            x.Run("xdotool key Down Return");
            return WaitUntil([&] { return x.Run("xdotool search --onlyvisible --name '組態'") == 0; }, 2000);
        },
        15000));

    EXPECT_EQ(x.Stop(pid, 5000), 0) << mirla::test::ReadFile(log);
    const std::string after = mirla::test::ReadFile(config + "/Mirla.ini");
    EXPECT_EQ(after.find("# before"), std::string::npos) << "not saved at the end";
    EXPECT_EQ(after.substr(0, after.find("\r\n")), seeded.substr(0, seeded.find("\r\n")));
    EXPECT_NE(after.find("posX = 50\r\nposY = 50\r\n"), std::string::npos) << after;
}
