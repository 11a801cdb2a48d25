#pragma once

#include "platform/DesktopWindows.h"

#include <span>
#include <string>
#include <vector>

class TStringList;

// The browsers whose windows the killer looks at, by their X11 WM_CLASS:
// `className` compared exactly (case-sensitive), `instanceName` too when it
// is not empty. The README lists them.
struct BrowserClass {
    const char* browser;
    const char* className;
    const char* instanceName;
};
std::span<const BrowserClass> BrowserClasses();

// The pop-up killer's tick: every application window on the desktop whose
// class is a browser's and whose title matches the killer list is hidden
// and closed, and counted.
class PopupKiller {
public:
    // The kill test reads a title's first 255 bytes (the window list only
    // asks whether there is one).
    static constexpr std::size_t kKillTitle = 255;

    PopupKiller(DesktopWindows& desktop, const TStringList& killerList, int& killedCount);

    // The application windows of the desktop, in its order (front to back):
    // shown, titled, neither a tool window nor owned by another window.
    static void RefreshWindowList(const std::vector<DesktopWindow>& all, std::vector<DesktopWindow>& list);
    static bool IsBrowserWindow(const DesktopWindow& window);
    // The title as the kill test reads it: its first 255 bytes, trimmed.
    static std::string KillTitle(const std::string& title);

    void POPUPKTimer();

    // The windows found at the last tick.
    std::vector<DesktopWindow> WindowList;

private:
    DesktopWindows& desktop_;
    const TStringList& killerList_;
    int& killedCount_;
};
