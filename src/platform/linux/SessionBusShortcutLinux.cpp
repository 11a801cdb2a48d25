/*
 * While no session bus is known, points the bus address at a non-socket for the object's life, so
 * bus connections fail at once; destruction restores the earlier state.
 */
#include "platform/SessionBusShortcut.h"
#include "platform/linux/SessionBusKnown.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kAddress = "DBUS_SESSION_BUS_ADDRESS";

} // namespace

SessionBusShortcut::SessionBusShortcut()
{
    if (SessionBusKnown())
        return;
    // True means the variable was set but empty, since the check above failed.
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
