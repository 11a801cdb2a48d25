#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

// Whether a session bus can be reached without starting one: an address is
// set, or the bus socket is in the runtime folder (the bus library's own
// fallback). Otherwise the bus library would start a private bus through
// dbus-launch: a wait, and a bus nobody else uses left running.
inline bool SessionBusKnown()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}
