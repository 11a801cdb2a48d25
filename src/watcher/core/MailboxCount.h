#pragma once

#include "watcher/core/FailureReason.h"

#include <cstdint>
#include <functional>
#include <optional>

class TOrnPOP;

// A POP3 mailbox opened to its count, or why it could not be.
struct MailboxCount {
    // STAT's count; empty when the connection, the login or the count
    // failed.
    std::optional<std::uint32_t> messages;
    // Why there is no count, as the user is told it (kind None when there
    // is one).
    FailureReason failure;

    // The count as the windows number messages (ShownCount); 0 without one.
    int Shown() const;
};

// A count as the windows number messages: beyond an int's range (no real
// mailbox) the largest int rather than wrapped.
int ShownCount(std::uint32_t messages);

// Connect, log in, STAT: one operation, bounded as one (inside a deadline
// the caller set, that one holds). The session stays open for the caller's
// next step (a listing, the viewer's fetches, QUIT); on a failure the
// client has already reported it through OnError. `pump` runs once the
// connection is made, before the login, so the window can show the step.
// A failing socket is a failure like any other; only exceptions that are
// not standard ones (a pump that abandons the operation) pass through.
MailboxCount OpenAndCount(TOrnPOP& pop, const std::function<void()>& pump = {});
