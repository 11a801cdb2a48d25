#pragma once

#include "config/SettingsEffects.h"

// Where the session hands what a settings change implies: the start's
// settings and every later change arrive here, once per change, as one set
// of effects. The main window implements it; tests record.
class SettingsView {
public:
    virtual ~SettingsView() = default;
    virtual void ApplySettings(const SettingsEffects& effects) = 0;
};
