#pragma once

#include "watcher/core/CheckCycleHost.h"

#include <string>
#include <vector>

// What the mail button needs besides the check cycle's display: starting a
// mail program and hiding the window. Starting never waits for the
// program; one that cannot start is the host's to report.
class MailClientHost : public CheckCycleHost {
public:
    // `program` with `arguments` as they are, without a shell.
    virtual void StartProgram(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // The desktop's mail program, when the user has one.
    virtual void StartMailProgram() = 0;
    virtual void HideWindow() = 0;
};
