#pragma once

// Qt asks the session bus for a tray watcher while the tray icon is made
// during the start. Without a bus address the bus library tries to start a
// bus of its own through dbus-launch: a private bus nobody else uses, left
// running after we end, and a wait at every start (or, where dbus-launch is
// not installed, a fork of the whole program and a search along PATH).
// While a SessionBusShortcut lives, that case gets an address that fails at
// once; the environment is restored when it ends, so the programs we start
// later see it as it was. Wherever a bus is set or its socket is in the
// runtime folder, nothing changes.
class SessionBusShortcut
{
public:
    SessionBusShortcut();
    ~SessionBusShortcut();
    SessionBusShortcut(const SessionBusShortcut&) = delete;
    SessionBusShortcut& operator=(const SessionBusShortcut&) = delete;

    // True when the shortcut address is in place.
    bool Active() const { return active_; }

private:
    bool active_ = false;
    bool wasEmpty_ = false; // set but empty before, rather than unset
};
