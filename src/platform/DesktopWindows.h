#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One top-level window of the desktop, as the window manager lists it.
struct DesktopWindow {
    std::uint32_t id = 0;
    bool visible = false;       // shown: mapped and not minimised
    std::string title;          // UTF-8, whole
    std::string instanceName;   // WM_CLASS, first part
    std::string className;      // WM_CLASS, second part
    bool toolWindow = false;    // a kind other than a normal application window
    bool owned = false;         // belongs to another window (a dialog of it)

    bool operator==(const DesktopWindow&) const = default;
};

// The desktop's top-level windows, and hiding and closing other programs'
// windows the way a user would: minimise, then the window manager's close,
// which asks the program to close the window. Nothing is ever killed.
class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;
    // Every top-level window, front to back. Called many times a second:
    // implementations keep what they read and refresh it on change.
    virtual const std::vector<DesktopWindow>& TopLevelWindows() = 0;
    virtual void HideWindow(std::uint32_t id) = 0;
    // Returns at once; a program that ignores the request keeps its window.
    virtual void CloseWindow(std::uint32_t id) = 0;
};

// The X11 desktop through the window manager's EWMH lists, on a connection
// of its own to $DISPLAY. Without a display, or without a window manager
// that keeps the lists, it lists no window.
std::unique_ptr<DesktopWindows> CreateDesktopWindows();
