#include "platform/SessionBusShortcut.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kAddress = "DBUS_SESSION_BUS_ADDRESS";

bool Set(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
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
    if (Set(kAddress) || RuntimeBusExists())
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
