#pragma once

#include <cstdint>
#include <string>

// The main window's run-time state that the check cycle reads and changes,
// as references: the main window keeps these fields where it likes (its own
// members, the status line record of the skin layer) and hands them over.
struct WatcherStateRef {
    std::string& StatusText;     // status line, its hint and the tray tip
    std::string& PendingNotice;  // one-shot notice for the status line
    bool& RestartScroll;
    int& ScrollPause;
    bool& ScrollHold;
    bool& NetOnline;
    bool& HasActiveAccount;
    bool& Busy;                  // a check or a reminder display runs
    bool& UserVisible;           // false while the window shows only because mail came
    bool& FirstPaint;
    bool& SkinSwitching;
    int& CurAccount;             // position of the account checked last; 999 = none
    int& NbMsg;                  // messages waiting in the account checked last
    int& TotalCount;             // sum of a check-all pass
    int& PrevTotal;              // the previous pass's sum (new-mail sound)
};

// The same state held by value, with its values at window creation, for
// users of the check cycle that have no main window (mirla-cli, tests).
struct WatcherState {
    static constexpr int NoAccount = 999;

    std::string StatusText = "Disconnected";
    std::string PendingNotice;
    bool RestartScroll = false;
    int ScrollPause = 0;
    bool ScrollHold = true;
    bool NetOnline = false;
    bool HasActiveAccount = false;
    bool Busy = false;
    bool UserVisible = false;
    bool FirstPaint = true;
    bool SkinSwitching = false;
    int CurAccount = NoAccount;
    int NbMsg = 0;
    int TotalCount = 0;
    int PrevTotal = 0;

    WatcherStateRef Ref()
    {
        return {StatusText, PendingNotice, RestartScroll, ScrollPause, ScrollHold, NetOnline,
                HasActiveAccount, Busy, UserVisible, FirstPaint, SkinSwitching, CurAccount,
                NbMsg, TotalCount, PrevTotal};
    }
};
