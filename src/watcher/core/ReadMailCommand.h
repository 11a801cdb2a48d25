#pragma once

#include "watcher/core/CheckCycle.h"

#include <optional>
#include <string>

class WatcherSession;

// What reading mail needs from the main window besides the session's host.
class ReadMailHost {
public:
    virtual ~ReadMailHost() = default;
    virtual bool ViewerOpen() const = 0;
    // Creates the viewer, shows it modally and frees it. In mail mode it
    // first shows message `first` (ShowMessageAt(first, false)); an error
    // there makes its text the timeout text. `notice`: why a note window
    // opened instead, shown in its empty text area; empty when there is no
    // need.
    virtual void RunViewer(bool mailMode, int first, const std::string& notice) = 0;
    // The on-top state again, after the modal window.
    virtual void ReapplyOnTop() = 0;
};

// The double click on the flag: with mail waiting in the POP3 account
// checked last, a POP3 session for the viewer, which opens on message 1 and
// whose end redraws the counts; otherwise the viewer as a note window.
class ReadMailCommand {
public:
    ReadMailCommand(WatcherSession& session, ReadMailHost& host);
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
    // The viewer's first message in the open session.
    int FirstMessage();

    WatcherSession& session_;
    ReadMailHost& host_;
    // Set by ReadAnnounced: the message to open instead of message 1.
    std::optional<CheckCycle::Announcement> announced_;
};
