/*
 * Runs SessionBusShortcut against a table of environments: DBUS_SESSION_BUS_ADDRESS set, empty or
 * unset, a dbus-launch script on PATH that is executable or not, and a bus socket file in
 * XDG_RUNTIME_DIR. The shortcut must be active, pointing the address at unix:path=/dev/null, only
 * when no address is given and no socket exists. A dbus-launch on PATH makes no difference. While
 * inactive it leaves the variable alone, and after it is destroyed the variable holds its value
 * from before the shortcut. SavedEnv restores the three variables after every case.
 */
#include "platform/SessionBusShortcut.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Saves the variables the shortcut reads and puts them back.
class SavedEnv {
public:
    SavedEnv()
    {
        for (const char* name : kNames)
            if (const char* v = std::getenv(name))
                saved_.emplace_back(name, v);
    }
    ~SavedEnv()
    {
        // Everything is unset first, so a variable that was absent at the start is absent again.
        for (const char* name : kNames)
            ::unsetenv(name);
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    // The three variables each case overwrites.
    static constexpr const char* kNames[] = {"DBUS_SESSION_BUS_ADDRESS", "PATH", "XDG_RUNTIME_DIR"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

std::optional<std::string> Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void Touch(const std::string& path, mode_t mode)
{
    // The shell header makes the file a script; the mode decides whether it can be run.
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
}

} // namespace

TEST(SessionBusShortcut, WhereverNoBusCanBeFoundEvenIfOneCouldBeStarted)
{
    struct Case {
        const char* name;
        const char* address;  // null: unset
        bool launcherOnPath;
        bool launcherExecutable;
        bool runtimeBus;
        bool active;
    };
    const Case cases[] = {
        {"nothing to find", nullptr, false, false, false, true},
        {"empty address counts as unset", "", false, false, false, true},
        {"address given", "unix:path=/run/user/1/bus", false, false, false, false},
        {"dbus-launch on PATH", nullptr, true, true, false, true},
        {"a dbus-launch that cannot run", nullptr, true, false, false, true},
        {"address given and dbus-launch on PATH", "unix:path=/run/user/1/bus", true, true, false, false},
        {"bus socket in the runtime folder", nullptr, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // It is declared inside the loop, so the environment is restored at the end of every case.
        SavedEnv saved;
        QTemporaryDir bin, runtime;
        ASSERT_TRUE(bin.isValid() && runtime.isValid());
        const std::string binDir = bin.path().toStdString();
        const std::string runtimeDir = runtime.path().toStdString();
        if (c.launcherOnPath)
            Touch(binDir + "/dbus-launch", c.launcherExecutable ? 0755 : 0644);
        if (c.runtimeBus)
            Touch(runtimeDir + "/bus", 0600);
        ::setenv("PATH", ("/nonexistent::" + binDir).c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        if (c.address)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // This is taken after setup, so it is the case's own value, unset or not.
        const std::optional<std::string> before = Env("DBUS_SESSION_BUS_ADDRESS");
        {
            // The inner block destroys the shortcut before the final check.
            SessionBusShortcut shortcut;
            EXPECT_EQ(shortcut.Active(), c.active);
            if (c.active)
                EXPECT_EQ(Env("DBUS_SESSION_BUS_ADDRESS"), std::optional<std::string>("unix:path=/dev/null"));
            else
                EXPECT_EQ(Env("DBUS_SESSION_BUS_ADDRESS"), before);
        }
        // Programs started later see the environment as it was.
        EXPECT_EQ(Env("DBUS_SESSION_BUS_ADDRESS"), before);
    }
}
