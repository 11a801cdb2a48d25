#pragma once

#include "watcher/core/CheckCycle.h"
#include "watcher/core/WindowOpener.h"

#include <optional>
#include <string>

class WatcherSession;

// The double click on the flag: with mail waiting in the POP3 account
// checked last, a POP3 session for the viewer on the account's line, which
// opens on message 1 once the session is there and whose end redraws the
// counts; otherwise the viewer as a note window.
class ReadMailCommand {
public:
    ReadMailCommand(WatcherSession& session, WindowOpener& windows);
    void FLAGDblClick();
    // The new-mail notification's action: as the double click, but in the
    // POP3 account the notification named, opening the newest message it
    // announced (found again by its id when the server has ids; the last
    // message when that one is gone). False, having done nothing, when
    // there is no such account to read now (the double click's own rules
    // apply then).
    bool ReadAnnounced();

private:
    bool MailWaiting() const;
    void ReadMail();
    void Notepad();

    WatcherSession& session_;
    WindowOpener& windows_;
    // Set by ReadAnnounced: the message to open instead of message 1.
    std::optional<CheckCycle::Announcement> announced_;
};
