#pragma once

#include <string>

class WatcherSession;

// What reading mail needs from the main window besides the session's host.
class ReadMailHost {
public:
    virtual ~ReadMailHost() = default;
    virtual bool ViewerOpen() const = 0;
    // Creates the viewer, shows it modally and frees it. In mail mode it
    // first shows message 1 (ShowMessageAt(1, false)); an error there makes
    // its text the timeout text. `notice`: why a note window opened
    // instead, shown in its empty text area; empty when there is no need.
    virtual void RunViewer(bool mailMode, const std::string& notice) = 0;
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

private:
    bool MailWaiting() const;
    void ReadMail();
    void Notepad();

    WatcherSession& session_;
    ReadMailHost& host_;
};
