// The real program on a real X server told to end (SIGTERM, as at logout)
// while a modal window runs its own event loop: the first start's wizard.
// It must end within a few seconds, with status 0 and the settings as they
// were. Repeated, with the signal at different moments, to catch a race.
#include "config/ConfigDir.h"
#include "TestServers.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using mirla::test::TempDir;

TEST(SessionEnd, TerminationWhileTheFirstStartWizardIsUpEndsTheProgram)
{
    XServer x(XServer::Options{true, false, "1024x768x24"});
    ASSERT_TRUE(x.Ok()) << x.Error();
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TempDir work("mirla-session-end");
        const std::string config = work.Path() + "/config";
        const std::string runtime = work.Path() + "/run";
        for (const std::string& folder : {config, runtime}) {
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        }
        std::string error;
        ASSERT_TRUE(SeedConfigDir(config, std::string(MIRLA_TEST_BINARY_DIR) + "/share/mirla", &error)) << error;
        ASSERT_FALSE(std::filesystem::exists(config + "/Accounts.ini"));
        const std::string mirlaIni = mirla::test::ReadFile(config + "/Mirla.ini");
        ASSERT_FALSE(mirlaIni.empty());

        const std::string log = work.Path() + "/mirla.log";
        const pid_t pid = x.Spawn({MIRLA_BIN, "--config-dir", config}, log,
                                  {{"HOME", work.Path()}, {"XDG_RUNTIME_DIR", runtime}, {"QT_QPA_PLATFORM", "xcb"}});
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
