// The X11 window list and the pop-up killer on a real X server with a
// window manager: windows opened by another client with browser classes
// and titles, some listed, one that ignores being asked to close.
#include "config/StringLists.h"
#include "platform/DesktopWindows.h"
#include "TestServers.h"
#include "watcher/core/PopupKiller.h"
#include "XServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

int Lines(const std::string& text, const std::string& line)
{
    int n = 0;
    for (std::size_t at = 0; (at = text.find(line + "\n", at)) != std::string::npos; at += line.size())
        n += at == 0 || text[at - 1] == '\n';
    return n;
}

class DesktopWindowsX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x_.Ok()) << x_.Error();
        setenv("DISPLAY", x_.Display().c_str(), 1);
        desktop_ = CreateDesktopWindows();
        killer_.Append("casino");
        popup_ = std::make_unique<PopupKiller>(*desktop_, killer_, killed_);
    }

    // Ticks every 90 ms, as the program's timer does, until `done` or `ms`
    // have passed; returns the longest tick in milliseconds.
    double TickUntil(const std::function<bool()>& done, int ms)
    {
        double longest = 0;
        WaitUntil(
            [&] {
                const auto t0 = Clock::now();
                popup_->POPUPKTimer();
                longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                return done && done();
            },
            ms, 90);
        return longest;
    }

    const DesktopWindow* Find(const std::string& title)
    {
        for (const DesktopWindow& w : desktop_->TopLevelWindows())
            if (w.title == title)
                return &w;
        return nullptr;
    }
    bool Shown(const std::string& title)
    {
        const DesktopWindow* w = Find(title);
        return w && w->visible;
    }

    XServer x_{XServer::Options{true, false, "1024x768x24"}};
    mirla::test::TempDir dir_{"mirla-windows"};
    std::unique_ptr<DesktopWindows> desktop_;
    TKillerList killer_;
    int killed_ = 0;
    std::unique_ptr<PopupKiller> popup_;
};

} // namespace

TEST_F(DesktopWindowsX11, ListedBrowserWindowsCloseWithinASecondOthersStay)
{
    // Ticking before the windows exist: the list changes under the killer.
    TickUntil(nullptr, 300);
    const std::string log = dir_.Path() + "/windows.log";
    x_.Spawn({POPUP_WINDOWS, "firefox|Navigator|Online Casino - bonus", "Chromium|chromium|casino deals",
              "firefox|Navigator|casinos of the world", "Gedit|gedit|Online Casino - bonus",
              "firefox|Navigator|Casino popup that hangs|ignore", "firefox|Navigator|harmless news"},
             log);
    // Until the window manager has taken all six (the killer acts meanwhile).
    TickUntil([&] { return Find("casinos of the world") && Find("harmless news") && Shown("harmless news"); }, 10000);
    const auto shown = Clock::now();

    const double longest = TickUntil(
        [&] {
            return !Find("casino deals") && !Shown("Casino popup that hangs") && killed_ >= 3;
        },
        5000);
    // Within a second of the windows showing (a tick or two), with room
    // for a loaded machine.
    const double seconds = std::chrono::duration<double>(Clock::now() - shown).count();
    EXPECT_LT(seconds, 1.5);
    RecordProperty("seconds_to_close", std::to_string(seconds));
    // Another second of ticks: nothing more is closed or counted.
    TickUntil(nullptr, 1000);

    EXPECT_EQ(killed_, 3);
    const std::string out = mirla::test::ReadFile(log);
    EXPECT_EQ(Lines(out, "close Online Casino - bonus"), 1) << out;
    EXPECT_EQ(Lines(out, "close casino deals"), 1) << out;
    EXPECT_EQ(Lines(out, "close Casino popup that hangs"), 1) << out;
    EXPECT_EQ(Lines(out, "close casinos of the world"), 0) << out;
    // Closed: gone from the desktop. The editor with the same title, the
    // harmless titles stay; the window that ignored the request stays
    // minimised, and the tick did not wait for it.
    EXPECT_FALSE(Find("casino deals"));
    EXPECT_TRUE(Shown("casinos of the world"));
    EXPECT_TRUE(Shown("harmless news"));
    const DesktopWindow* editor = Find("Online Casino - bonus");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->className, "Gedit");
    EXPECT_TRUE(editor->visible);
    ASSERT_TRUE(Find("Casino popup that hangs"));
    EXPECT_FALSE(Find("Casino popup that hangs")->visible);
    EXPECT_LT(longest, 1000.0);

    // A title that changes to a listed one is seen at the next ticks.
    std::string id;
    ASSERT_EQ(x_.Run("xdotool search --name '^harmless news$'", &id), 0);
    ASSERT_EQ(x_.Run("xprop -id " + id.substr(0, id.find('\n')) +
                     " -f _NET_WM_NAME 8u -set _NET_WM_NAME 'casino now'"),
              0);
    TickUntil([&] { return !Find("casino now") && !Find("harmless news"); }, 3000);
    EXPECT_EQ(killed_, 4);
    EXPECT_EQ(Lines(mirla::test::ReadFile(log), "close harmless news"), 1);
}

TEST_F(DesktopWindowsX11, RecordsCarryClassTitleAndOrderFrontToBack)
{
    x_.Spawn({POPUP_WINDOWS, "firefox|Navigator|first", "Gedit|gedit|second"});
    std::vector<DesktopWindow> windows;
    WaitUntil(
        [&] {
            windows = desktop_->TopLevelWindows();
            return windows.size() >= 2 && windows[0].visible && windows[1].visible;
        },
        10000);
    ASSERT_EQ(windows.size(), 2u);
    // The window opened last is in front.
    EXPECT_EQ(windows[0].title, "second");
    EXPECT_EQ(windows[0].instanceName, "gedit");
    EXPECT_EQ(windows[0].className, "Gedit");
    EXPECT_EQ(windows[1].title, "first");
    EXPECT_EQ(windows[1].className, "firefox");
    EXPECT_FALSE(windows[1].toolWindow || windows[1].owned);
    // Minimised by the user: no longer shown.
    ASSERT_EQ(x_.Run("xdotool search --name '^first$' windowminimize"), 0);
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const DesktopWindow& w : desktop_->TopLevelWindows())
                if (w.title == "first" && !w.visible)
                    return true;
            return false;
        },
        5000));
}
