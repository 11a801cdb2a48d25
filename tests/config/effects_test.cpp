/*
 * Tests the mapping from settings to what the running program must do. ScrollSpeedOf gives a pace
 * for each scroll speed, and CheckIntervalMs and WaitLimitMs clamp two settings to milliseconds.
 * EffectsOf compares the settings before a change (nullptr at start) with those after and returns
 * a SettingsEffects record. Its third argument, judging by the reminder cases, tells whether any
 * reminders exist. An optional SettingsChange names the source of the change; OptionsDialog makes
 * both hotkeys be registered again whether or not they changed.
 */
#include "config/SettingsEffects.h"

#include <gtest/gtest.h>

TEST(ScrollSpeed, TableForTheThreeSpeedsAndNothingElse)
{
    struct Case {
        int speed;
        int interval, pause;
        std::int64_t perMinute;
    };
    // Only speeds 0 to 2 have a pace. TicksPerMinute is 60000 divided by the interval (60000 / 15
    // = 4000), and each pause lasts 3000 ms (100 × 30, 200 × 15, 600 × 5).
    for (const Case& c : {Case{0, 30, 100, 2000}, Case{1, 15, 200, 4000}, Case{2, 5, 600, 12000}}) {
        const auto pace = ScrollSpeedOf(c.speed);
        ASSERT_TRUE(pace) << c.speed;
        EXPECT_EQ(pace->IntervalMs, c.interval);
        EXPECT_EQ(pace->PauseTicks, c.pause);
        EXPECT_EQ(pace->TicksPerMinute, c.perMinute);
    }
    // A speed outside the table gives an empty result, not the nearest pace.
    for (int speed : {-1, 3, 7})
        EXPECT_FALSE(ScrollSpeedOf(speed)) << speed;
}

TEST(CheckInterval, KeptBetweenOneAndThirtyFiveThousandMinutes)
{
    // Zero or negative minutes are raised to one minute.
    EXPECT_EQ(CheckIntervalMs(0), 60000);
    EXPECT_EQ(CheckIntervalMs(-5), 60000);
    EXPECT_EQ(CheckIntervalMs(3), 180000);
    // 1 << 30 minutes is capped at 35000 minutes, which is 2,100,000,000 ms and still fits in a
    // 32-bit int.
    EXPECT_EQ(CheckIntervalMs(1 << 30), 35000 * 60000);
}

TEST(WaitLimit, TheTimeoutSettingOrSixtySeconds)
{
    EXPECT_EQ(WaitLimitMs(5000), 5000);
    // A timeout of zero or less falls back to 60 seconds.
    EXPECT_EQ(WaitLimitMs(0), 60000);
    EXPECT_EQ(WaitLimitMs(-3000), 60000);
}

TEST(SettingsEffects, StartAppliesWhatIsSetAndNothingElse)
{
    Settings s;
    s.speed = 1;
    s.minutes = 2;
    s.remind = true;
    s.pkiller = true;
    s.qohk = "Maj+Ctrl+Q";
    s.ontop = true;
    // With nullptr as the earlier settings, everything that is set is applied. Hotkey slot 1 holds
    // qohk, and the empty killer hotkey in slot 0 is not listed at start.
    SettingsEffects fx = EffectsOf(nullptr, s, true);
    EXPECT_EQ(fx.ScrollIntervalMs, 15);
    EXPECT_EQ(fx.CheckIntervalMs, 120000);
    EXPECT_TRUE(fx.TimeMemoRuns);
    EXPECT_TRUE(fx.PopupKillerRuns);
    // Slot 1 holds qohk; the empty killer hotkey in slot 0 is left out at start.
    EXPECT_EQ(fx.HotKeys, (std::vector<SettingsEffects::HotKey>{{1, "Maj+Ctrl+Q"}}));
    EXPECT_TRUE(fx.RefreshTray);
    EXPECT_TRUE(fx.OnTop);
    EXPECT_FALSE(fx.StopScroll);

    // Reminders switched on but none to watch; a speed without an interval.
    s.speed = 5;
    // Speed 5 has no ScrollSpeedOf pace, so no interval is given. With false as the third
    // argument, the reminder watcher does not run even though remind is on.
    fx = EffectsOf(nullptr, s, false);
    EXPECT_FALSE(fx.TimeMemoRuns);
    EXPECT_FALSE(fx.ScrollIntervalMs);
}

TEST(SettingsEffects, ChangeTouchesHotkeysTrayAndScrollOnlyWhenTheyChanged)
{
    Settings before;
    before.hotkey = "Maj+Ctrl+K";
    before.qohk = "Maj+Ctrl+Q";

    Settings same = before;
    // Identical settings before and after produce no hotkey, tray or scroll action.
    SettingsEffects fx = EffectsOf(&before, same, false);
    EXPECT_TRUE(fx.HotKeys.empty());
    EXPECT_FALSE(fx.RefreshTray);
    EXPECT_FALSE(fx.StopScroll);

    struct Case {
        const char* what;
        void (*change)(Settings&);
        std::vector<SettingsEffects::HotKey> hotkeys;
        bool tray, stopScroll, killer;
    };
    // An entry {0, ""} means that slot's key is given up and nothing is registered in its place.
    // Toggling the popup killer also refreshes the tray.
    const Case cases[] = {
        {"killer toggled", [](Settings& s) { s.pkiller = true; }, {}, true, false, true},
        {"tray switched on", [](Settings& s) { s.icon_tray = true; }, {}, true, false, false},
        {"hotkey cleared", [](Settings& s) { s.hotkey.clear(); }, {{0, ""}}, false, false, false},
        {"show/hide key moved", [](Settings& s) { s.qohk = "Maj+Ctrl+W"; }, {{1, "Maj+Ctrl+W"}}, false, false, false},
        {"scrolling switched off", [](Settings& s) { s.disablescroll = true; }, {}, false, true, false},
    };
    for (const Case& c : cases) {
        Settings after = before;
        c.change(after);
        fx = EffectsOf(&before, after, false);
        EXPECT_EQ(fx.HotKeys, c.hotkeys) << c.what;
        EXPECT_EQ(fx.RefreshTray, c.tray) << c.what;
        EXPECT_EQ(fx.StopScroll, c.stopScroll) << c.what;
        EXPECT_EQ(fx.PopupKillerRuns, c.killer) << c.what;
    }

    // Already off before: nothing to stop again.
    before.disablescroll = true;
    EXPECT_FALSE(EffectsOf(&before, before, false).StopScroll);
}

// OK in the options dialog gives up and registers both keys every time, so
// a key that another program held at the last try is tried again.
TEST(SettingsEffects, OptionsDialogRegistersBothHotkeysAnew)
{
    Settings before;
    before.hotkey = "Maj+Ctrl+K";
    before.qohk = "Maj+Ctrl+Q";
    struct Case {
        const char* what;
        void (*change)(Settings&);
        std::vector<SettingsEffects::HotKey> hotkeys;
    };
    const Case cases[] = {
        {"nothing changed", [](Settings&) {}, {{0, "Maj+Ctrl+K"}, {1, "Maj+Ctrl+Q"}}},
        {"killer key cleared", [](Settings& s) { s.hotkey.clear(); }, {{0, ""}, {1, "Maj+Ctrl+Q"}}},
        {"other option", [](Settings& s) { s.minutes = 7; }, {{0, "Maj+Ctrl+K"}, {1, "Maj+Ctrl+Q"}}},
    };
    for (const Case& c : cases) {
        Settings after = before;
        c.change(after);
        // With OptionsDialog, both slots are always listed with their current keys, even when
        // nothing changed or only an unrelated option did.
        EXPECT_EQ(EffectsOf(&before, after, false, SettingsChange::OptionsDialog).HotKeys, c.hotkeys) << c.what;
    }
    // Both empty: both given up, nothing registered.
    Settings none;
    EXPECT_EQ(EffectsOf(&none, none, false, SettingsChange::OptionsDialog).HotKeys,
              (std::vector<SettingsEffects::HotKey>{{0, ""}, {1, ""}}));
}
