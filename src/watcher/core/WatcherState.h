#pragma once

#include "watcher/core/DisplayState.h"
#include "watcher/core/StatusLine.h"

#include <string>

// The run-time state every window of the watcher shares, with its values at
// the start. The session holds it; the check cycle changes it by reference;
// users of the cycle without a window (mirla-cli, tests, the benchmark) hold
// one by value.
struct WatcherState {
    // No account checked yet; never a position in the list, however long.
    static constexpr int NoAccount = -1;

    StatusLine Line;             // status line, its hint and the tray tip
    DisplayState Display;        // flag, counter, online picture, tray
    bool NetOnline = false;
    bool HasActiveAccount = false;
    bool Busy = false;           // a check or a reminder display runs
    bool UserVisible = false;    // false while the window shows only because mail came
    bool FirstPaint = true;
    bool SkinSwitching = false;
    bool SessionClosed = false;  // the viewer's POP3 session has ended
    // Reading mail: the viewer holds the POP3 client from the connect to the
    // end of its session, and no check may use it meanwhile.
    bool ViewerSession = false;
    int CurAccount = NoAccount;  // position of the account checked last
    int NbMsg = 0;               // messages waiting in the account checked last
    int TotalCount = 0;          // sum of a check-all pass
    int PrevTotal = 0;           // the previous pass's sum (new-mail sound)
    int KilledCount = 0;         // pop-up windows closed since the start
};
