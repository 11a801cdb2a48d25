#include "watcher/core/PopupKiller.h"

#include "config/StringLists.h"
#include "text/AsciiText.h"
#include "watcher/core/MessageFilter.h"

namespace {

// Each browser's main and pop-up windows, as today's Linux builds name
// them (several spellings where releases differ). Firefox gives its other
// windows (the library, downloads) their own instance names; its browser
// windows and pop-ups are all "Navigator".
constexpr BrowserClass kBrowsers[] = {
    {"Firefox", "firefox", "Navigator"},
    {"Firefox", "Firefox", "Navigator"},
    {"Firefox ESR", "firefox-esr", "Navigator"},
    {"Firefox ESR", "Firefox-esr", "Navigator"},
    {"Chromium", "Chromium", ""},
    {"Chromium", "Chromium-browser", ""},
    {"Google Chrome", "Google-chrome", ""},
    {"Brave", "Brave-browser", ""},
    {"Vivaldi", "Vivaldi-stable", ""},
    {"Opera", "Opera", ""},
    {"Microsoft Edge", "Microsoft-edge", ""},
    {"Epiphany", "org.gnome.Epiphany", ""},
    {"Epiphany", "Epiphany", ""},
    {"Falkon", "Falkon", ""},
    {"Konqueror", "konqueror", ""},
    {"Konqueror", "Konqueror", ""},
};

} // namespace

std::span<const BrowserClass> BrowserClasses() { return kBrowsers; }

PopupKiller::PopupKiller(DesktopWindows& desktop, const TStringList& killerList, int& killedCount)
    : desktop_(desktop), killerList_(killerList), killedCount_(killedCount)
{
}

void PopupKiller::RefreshWindowList(const std::vector<DesktopWindow>& all, std::vector<DesktopWindow>& list)
{
    list.clear();
    for (const DesktopWindow& w : all) {
        // A title of blanks only is still a title here; the kill test trims.
        if (w.visible && !w.title.empty() && !w.toolWindow && !w.owned)
            list.push_back(w);
    }
}

bool PopupKiller::IsBrowserWindow(const DesktopWindow& window)
{
    for (const BrowserClass& b : kBrowsers)
        if (window.className == b.className && (!*b.instanceName || window.instanceName == b.instanceName))
            return true;
    return false;
}

std::string PopupKiller::KillTitle(const std::string& title)
{
    return ascii::Trim(std::string_view(title).substr(0, kKillTitle));
}

void PopupKiller::POPUPKTimer()
{
    RefreshWindowList(desktop_.TopLevelWindows(), WindowList);
    for (const DesktopWindow& w : WindowList) {
        if (!IsBrowserWindow(w))
            continue;
        if (MessageFilter::PassesFilter(KillTitle(w.title), killerList_))
            continue;
        desktop_.HideWindow(w.id);
        desktop_.CloseWindow(w.id);
        ++killedCount_;
    }
}
