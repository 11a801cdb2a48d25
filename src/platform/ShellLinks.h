#pragma once

#include <memory>
#include <string>
#include <vector>

// The user's two shortcuts to this program: one that starts it at logon
// (the autorun setting) and one among the desktop's choices for opening a
// file, which hands the file to the running watcher's composer (the sendto
// setting).
//
// Bringing a shortcut in line with its setting creates it when the setting
// is on and the shortcut is missing, and deletes it when the setting is off
// and the shortcut exists. A shortcut that exists is never rewritten, so
// one the user edited stays as it is. Failures change nothing and are not
// reported: the options dialog shows each setting as whether its shortcut
// exists, so a failed creation shows as off the next time.
class ShellLinks {
public:
    virtual ~ShellLinks() = default;

    virtual void UpdateStartupLink(bool autorun) = 0;
    virtual void UpdateSendToLink(bool sendto) = 0;
    virtual bool StartupLinkExists() const = 0;
    virtual bool SendToLinkExists() const = 0;
};

// Shortcuts that start the running program.
std::unique_ptr<ShellLinks> CreateShellLinks();
// Shortcuts that start the running program with `arguments`.
std::unique_ptr<ShellLinks> CreateShellLinks(const std::vector<std::string>& arguments);
// Shortcuts that start `program` (an absolute path).
std::unique_ptr<ShellLinks> CreateShellLinks(const std::string& program);
// Shortcuts that start `program` with `arguments` first (the settings
// folder in use, so a start at logon reads the same settings).
std::unique_ptr<ShellLinks> CreateShellLinks(const std::string& program, const std::vector<std::string>& arguments);
