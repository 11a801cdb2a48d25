#pragma once

#include "watcher/core/MailClientHost.h"
#include "watcher/core/WatcherState.h"

class TAccountList;
struct Settings;

// The MAIL button: runs the user's mail program (my_mail_client when
// run_my_client is on, else the desktop's), then with reset on counts the
// waiting mail as read, so mail still on the server sounds again at the
// next check; and hides the window again when only mail had shown it, or
// always with rehide on.
class MailClientCommand {
public:
    MailClientCommand(WatcherState& state, const Settings& settings, TAccountList& accounts, MailClientHost& host);

    void MAILClick();

private:
    void RunMailProgram();
    void ResetCounts();

    WatcherState& state_;
    const Settings& settings_;
    TAccountList& accounts_;
    MailClientHost& host_;
};
