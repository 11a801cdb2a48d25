#pragma once

#include "mail/OrnPOP3.h"
#include "watcher/core/CheckCycle.h"
#include "watcher/core/CheckCycleHost.h"
#include "watcher/core/WatcherState.h"

class TAccountList;
struct Settings;

// The check cycle without a window: its own state, a POP3 client whose
// errors go to the cycle, and a host that draws, shows and plays nothing.
// For mirla-cli check and the check benchmark, which read the results from
// State and the cycle's AccountChecked event.
struct HeadlessCheck {
    HeadlessCheck(const Settings& settings, TAccountList& accounts);
    HeadlessCheck(const HeadlessCheck&) = delete;
    HeadlessCheck& operator=(const HeadlessCheck&) = delete;

    WatcherState State;
    NullCheckHost NullHost;
    TOrnPOP POP;
    CheckCycle Cycle;
};
