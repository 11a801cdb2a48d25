#include "config/SettingsEffects.h"

SettingsEffects EffectsOf(const Settings* before, const Settings& after, bool hasReminders, SettingsChange change)
{
    SettingsEffects fx;
    if (const std::optional<ScrollSpeed> pace = ScrollSpeedOf(after.speed))
        fx.ScrollIntervalMs = pace->IntervalMs;
    fx.StopScroll = after.disablescroll && (!before || !before->disablescroll);
    fx.CheckIntervalMs = CheckIntervalMs(after.minutes);
    fx.TimeMemoRuns = after.remind && hasReminders;
    fx.PopupKillerRuns = after.pkiller;
    const std::string* was[] = {before ? &before->hotkey : nullptr, before ? &before->qohk : nullptr};
    const std::string* now[] = {&after.hotkey, &after.qohk};
    for (int id = 0; id < 2; ++id) {
        const bool apply =
            before ? change == SettingsChange::OptionsDialog || *was[id] != *now[id] : !now[id]->empty();
        if (apply)
            fx.HotKeys.push_back({id, *now[id]});
    }
    fx.RefreshTray = !before || before->icon_tray != after.icon_tray || before->pkiller != after.pkiller;
    fx.OnTop = after.ontop;
    return fx;
}
