// The pop-up killer's decisions over window records, with a recording
// desktop: which windows are looked at, which are hidden and closed, and
// the count.
#include "config/StringLists.h"
#include "watcher/core/PopupKiller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

// Records each hide and close as "hide N" or "close N", in call order. The windows come back in
// the order the test stored them, which the ordering test treats as front to back.
class RecordingDesktop : public DesktopWindows {
public:
    std::vector<DesktopWindow> windows;
    std::vector<std::string> calls;   // "hide 3", "close 3"

    const std::vector<DesktopWindow>& TopLevelWindows() override { return windows; }
    void HideWindow(std::uint32_t id) override { calls.push_back("hide " + std::to_string(id)); }
    void CloseWindow(std::uint32_t id) override { calls.push_back("close " + std::to_string(id)); }
};

// Makes a visible, top-level, unowned window of Firefox's main browser window, so each case
// changes only the field under test.
DesktopWindow Window(std::uint32_t id, const std::string& title, const std::string& instance = "Navigator",
                     const std::string& cls = "firefox")
{
    DesktopWindow w;
    w.id = id;
    w.visible = true;
    w.title = title;
    w.instanceName = instance;
    w.className = cls;
    return w;
}

// The killer list holds one entry, "casino". `killed` lives in the fixture and is passed by
// reference, so it adds up over every tick of a test.
class PopupKillerTest : public ::testing::Test {
protected:
    PopupKillerTest() { killer.Append("casino"); }
    // The recorded calls are cleared first, so each tick returns only its own calls.
    std::vector<std::string> Tick()
    {
        desktop.calls.clear();
        popup.POPUPKTimer();
        return desktop.calls;
    }

    RecordingDesktop desktop;
    TKillerList killer;
    int killed = 0;
    // Declared last, so `desktop`, `killer` and `killed` are built before the killer takes
    // references to them.
    PopupKiller popup{desktop, killer, killed};
};

} // namespace

// One window per case. A matching window is hidden, then closed, then counted. The title must
// contain the entry as a whole word, ignoring case, and the class or instance must match a browser
// row exactly. Tool windows, owned windows, hidden windows and empty titles are skipped.
TEST_F(PopupKillerTest, BrowserWindowsWithAListedTitleAreHiddenThenClosedAndCounted)
{
    struct Case {
        const char* what;
        DesktopWindow window;
        bool closed;
    };
    auto tool = Window(1, "Online Casino - bonus");
    tool.toolWindow = true;
    auto owned = Window(1, "Online Casino - bonus");
    owned.owned = true;
    auto hidden = Window(1, "Online Casino - bonus");
    hidden.visible = false;
    // 250 'x' plus a blank puts "casino" at bytes 251 to 256, so it ends past byte 255 and is not
    // seen.
    const std::string longTitle = std::string(250, 'x') + " casino";   // the word past byte 255
    const Case cases[] = {
        {"firefox", Window(1, "Online Casino - bonus"), true},
        {"entry ends the title", Window(1, "play casino"), true},
        {"entry before a separator", Window(1, "casino/poker"), true},
        {"blanks round the title", Window(1, "   Casino   "), true},
        {"entry inside a word", Window(1, "casinos of the world"), false},
        {"firefox-esr", Window(1, "casino", "Navigator", "firefox-esr"), true},
        {"older firefox", Window(1, "casino", "Navigator", "Firefox"), true},
        {"firefox's library window", Window(1, "casino", "Places", "firefox"), false},
        {"chromium", Window(1, "casino", "chromium", "Chromium"), true},
        {"chrome", Window(1, "casino", "google-chrome", "Google-chrome"), true},
        {"brave", Window(1, "casino", "brave-browser", "Brave-browser"), true},
        {"epiphany", Window(1, "casino", "epiphany", "org.gnome.Epiphany"), true},
        {"class case differs", Window(1, "casino", "chromium", "chromium"), false},
        {"text editor", Window(1, "Online Casino - bonus", "gedit", "Gedit"), false},
        {"no class", Window(1, "casino", "", ""), false},
        {"tool window", tool, false},
        {"owned window", owned, false},
        {"hidden window", hidden, false},
        {"no title", Window(1, ""), false},
        {"title past 255 bytes", Window(1, longTitle), false},
    };
    // `killed` is never reset in this loop, so the expected count is a running total.
    int expected = 0;
    for (const Case& c : cases) {
        desktop.windows = {c.window};
        const std::vector<std::string> calls = Tick();
        expected += c.closed;
        if (c.closed)
            EXPECT_THAT(calls, ElementsAre("hide 1", "close 1")) << c.what;
        else
            EXPECT_TRUE(calls.empty()) << c.what;
        EXPECT_EQ(killed, expected) << c.what;
    }
}

TEST_F(PopupKillerTest, EveryMatchOfOneTickInFrontToBackOrder)
{
    // Window 9 matches with instance "x" because its class is "Chromium". Firefox's "Places"
    // window does not match even though its class is "firefox".
    desktop.windows = {Window(7, "casino one"), Window(3, "news"), Window(9, "casino two", "x", "Chromium")};
    auto blank = Window(4, "   ");
    desktop.windows.push_back(blank);
    EXPECT_THAT(Tick(), ElementsAre("hide 7", "close 7", "hide 9", "close 9"));
    EXPECT_EQ(killed, 2);
    // The application windows of that tick; the blank title is one.
    std::vector<std::uint32_t> ids;
    // WindowList keeps every application window looked at in that tick, closed ones included, in
    // desktop order. A title of only blanks still counts.
    for (const DesktopWindow& w : popup.WindowList)
        ids.push_back(w.id);
    EXPECT_THAT(ids, ElementsAre(7, 3, 9, 4));
}

// An empty killer list closes nothing, even for a matching title. An empty desktop leaves
// WindowList empty.
TEST_F(PopupKillerTest, EmptyListOrEmptyDesktopClosesNothing)
{
    desktop.windows = {Window(1, "casino")};
    killer.Clear();
    EXPECT_TRUE(Tick().empty());
    killer.Append("casino");
    desktop.windows.clear();
    EXPECT_TRUE(Tick().empty());
    EXPECT_TRUE(popup.WindowList.empty());
    EXPECT_EQ(killed, 0);
}

TEST(BrowserClasses, OneRowPerSpellingEachNamed)
{
    std::set<std::string> seen;
    for (const BrowserClass& b : BrowserClasses()) {
        // Both names must be non-empty C strings, meaning their first byte is not zero.
        EXPECT_TRUE(*b.browser && *b.className);
        EXPECT_TRUE(seen.insert(std::string(b.className) + "/" + b.instanceName).second) << b.className;
    }
    // At least ten distinct class/instance spellings.
    EXPECT_GE(seen.size(), 10u);
}
