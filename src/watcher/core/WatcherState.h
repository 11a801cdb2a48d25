#pragma once

#include <cstdint>
#include <string>

// The main window's run-time state that the watcher's behaviours share
// (check cycle, notification, reminders, viewer and composer), with its
// values at window creation. The main window owns one; the check cycle
// reads and changes it in place.
struct WatcherState {
    std::string StatusText = "Disconnected"; // status line, its hint and the tray tip
    std::string ScrollText;                  // what the scroller is moving
    std::string PendingNotice;               // one-shot notice for the status line
    bool RestartScroll = false;
    int ScrollPause = 0;
    bool ScrollHold = true;
    bool NetOnline = false;
    bool HasActiveAccount = false;
    bool Busy = false;            // a check or a reminder display runs
    bool UserVisible = false;     // false while the window shows only because mail came
    bool FirstPaint = true;
    bool SkinSwitching = false;
    int CurAccount = 999;         // position of the account checked last; 999 = none
    int NbMsg = 0;                // messages waiting in the account checked last
    int TotalCount = 0;           // sum of a check-all pass
    int PrevTotal = 0;            // the previous pass's sum (new-mail sound)
    int KilledCount = 0;          // pop-up windows closed since start
    std::uint32_t DialConnection = 0;
    bool SessionClosed = false;   // no POP3 session is open for the viewer

    static constexpr int NoAccount = 999;
};
