#pragma once

#include "config/Settings.h"

#include <optional>
#include <string>
#include <vector>

// What the watcher must do so that its timers, hotkeys, tray icon and window
// follow the settings in force. The start and every later change (the
// options dialog, the pop-up killer's hotkey) go through EffectsOf, so the
// rules live in one place.
struct SettingsEffects {
    struct HotKey {
        int id;            // 0 = `hotkey` (pop-up killer toggle), 1 = `qohk` (show/hide)
        std::string text;  // empty: the key is only given up
        bool operator==(const HotKey&) const = default;
    };

    std::optional<int> ScrollIntervalMs;  // speed 0, 1, 2; others keep the interval
    bool StopScroll = false;              // disablescroll was switched on
    int CheckIntervalMs = 0;
    bool TimeMemoRuns = false;            // remind on and reminders to watch
    bool PopupKillerRuns = false;
    // Hotkeys to (re-)register, in id order. At the start only the set ones;
    // after the options dialog's OK both, whatever their texts; on another
    // change every one whose text changed (given up first).
    std::vector<HotKey> HotKeys;
    // The tray icon shows, or is removed; its idle picture follows pkiller.
    bool RefreshTray = false;
    bool OnTop = false;

    bool operator==(const SettingsEffects&) const = default;
};

// Where a change comes from. The options dialog's OK gives up and registers
// both hotkeys anew, so a key another program held at the last try is tried
// again; other changes (the pop-up killer's own hotkey) leave them alone.
enum class SettingsChange { Other, OptionsDialog };

// `before` = nullptr: the start, where nothing is applied yet.
SettingsEffects EffectsOf(const Settings* before, const Settings& after, bool hasReminders,
                          SettingsChange change = SettingsChange::Other);

// The reminder timer runs with `remind` on and reminders to watch: at the
// start, after a change, and after a reminder went off.
bool TimeMemoRuns(const Settings& settings, bool hasReminders);
