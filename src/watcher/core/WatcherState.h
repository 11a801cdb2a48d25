#pragma once

#include "watcher/core/StatusLine.h"

// The main window's run-time state that the check cycle reads and changes,
// with its values at window creation. The main window holds it as its own
// state; users of the check cycle without a window (mirla-cli, tests, the
// benchmark) hold one by value.
struct WatcherState {
    static constexpr int NoAccount = 999;

    StatusLine Line;             // status line, its hint and the tray tip
    bool NetOnline = false;
    bool HasActiveAccount = false;
    bool Busy = false;           // a check or a reminder display runs
    bool UserVisible = false;    // false while the window shows only because mail came
    bool FirstPaint = true;
    bool SkinSwitching = false;
    int CurAccount = NoAccount;  // position of the account checked last
    int NbMsg = 0;               // messages waiting in the account checked last
    int TotalCount = 0;          // sum of a check-all pass
    int PrevTotal = 0;           // the previous pass's sum (new-mail sound)
};
