#pragma once

#include "platform/DesktopWindows.h"

#include <map>
#include <vector>

struct xcb_connection_t;

// The EWMH window list, read on a connection of our own and kept up to
// date from events: the root's list and each window's properties are read
// again only after the X server said they changed, so a tick without
// changes costs no request at all.
class X11DesktopWindows final : public DesktopWindows {
public:
    // `display`: as in $DISPLAY; empty means $DISPLAY.
    explicit X11DesktopWindows(const char* display = nullptr);
    ~X11DesktopWindows() override;
    X11DesktopWindows(const X11DesktopWindows&) = delete;
    X11DesktopWindows& operator=(const X11DesktopWindows&) = delete;

    bool Connected() const { return connection_ != nullptr; }

    const std::vector<DesktopWindow>& TopLevelWindows() override;
    void HideWindow(std::uint32_t id) override;
    void CloseWindow(std::uint32_t id) override;

    // Requests sent to the X server since the start (the benchmark reports
    // them).
    long Requests() const { return requests_; }

private:
    struct Known {
        DesktopWindow window;
        bool mapped = false;
        bool hidden = false;
        bool stale = true;  // properties to read again
    };
    enum Atom : int {
        ClientListStacking, ClientList, NetWmName, Utf8String, NetWmWindowType, NetWmWindowTypeNormal, NetWmState,
        NetWmStateHidden, NetCloseWindow, WmChangeState, AtomCount
    };

    void InternAtoms();
    void HandleEvents();
    void ReadClientList();
    void ReadStale();
    void SendToRoot(std::uint32_t window, std::uint32_t type, std::uint32_t data0, std::uint32_t data1);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t atoms_[AtomCount] = {};
    bool listStale_ = true;
    std::vector<std::uint32_t> order_;   // front to back
    std::map<std::uint32_t, Known> known_;
    std::vector<DesktopWindow> windows_;
    long requests_ = 0;
};
