#pragma once

#include <string>

// The main window's status line, as every part that reports progress sees
// it: the text is drawn at once, from its first character. What the line
// means afterwards (StatusText, PendingNotice) is the caller's state.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void PaintStatus(const std::string& text) = 0;
};
