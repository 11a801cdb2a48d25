/*
 * Compares the settings before and after a change and derives what the watcher must redo; with no
 * earlier settings, everything follows from the new ones.
 */
#include "config/SettingsEffects.h"

bool TimeMemoRuns(const Settings& settings, bool hasReminders)
{
    return settings.remind && hasReminders;
}

SettingsEffects EffectsOf(const Settings* before, const Settings& after, bool hasReminders, SettingsChange change)
{
    SettingsEffects fx;
    if (const std::optional<ScrollSpeed> pace = ScrollSpeedOf(after.speed))
        fx.ScrollIntervalMs = pace->IntervalMs;
    // Only a switch from off to on, or on at the start, stops the scroll; switching it off asks
    // for nothing here.
    fx.StopScroll = after.disablescroll && (!before || !before->disablescroll);
    fx.CheckIntervalMs = CheckIntervalMs(after.minutes);
    fx.TimeMemoRuns = TimeMemoRuns(after, hasReminders);
    fx.PopupKillerRuns = after.pkiller;
    const std::string* was[] = {before ? &before->hotkey : nullptr, before ? &before->qohk : nullptr};
    const std::string* now[] = {&after.hotkey, &after.qohk};
    for (int id = 0; id < 2; ++id) {
        // At the start only a key that is set; after the options dialog's OK both keys; on other
        // changes each key whose text differs.
        const bool apply =
            before ? change == SettingsChange::OptionsDialog || *was[id] != *now[id] : !now[id]->empty();
        if (apply)
            fx.HotKeys.push_back({id, *now[id]});
    }
    // The options dialog's OK always shows the tray icon anew (or removes it).
    fx.RefreshTray = !before || change == SettingsChange::OptionsDialog || before->icon_tray != after.icon_tray ||
                     before->pkiller != after.pkiller;
    fx.OnTop = after.ontop;
    return fx;
}
