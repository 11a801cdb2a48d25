#include "platform/SessionBusShortcut.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char* kAddress = "DBUS_SESSION_BUS_ADDRESS";

bool Set(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Where the bus library looks for dbus-launch: its own folder, then PATH.
bool CanAutolaunch()
{
    if (Executable("/usr/bin/dbus-launch"))
        return true;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty() && Executable(std::string(dir) + "/dbus-launch"))
            return true;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// The bus library also tries $XDG_RUNTIME_DIR/bus before starting one.
bool RuntimeBusExists()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

} // namespace

SessionBusShortcut::SessionBusShortcut()
{
    if (Set(kAddress) || RuntimeBusExists() || CanAutolaunch())
        return;
    wasEmpty_ = std::getenv(kAddress) != nullptr;
    // Not a socket: the connection fails without waiting.
    active_ = ::setenv(kAddress, "unix:path=/dev/null", 1) == 0;
}

SessionBusShortcut::~SessionBusShortcut()
{
    if (!active_)
        return;
    if (wasEmpty_)
        ::setenv(kAddress, "", 1);
    else
        ::unsetenv(kAddress);
}
