/*
 * Turns a POP3 session into a count: connect, log in and STAT, with counts clamped for display.
 */
#include "watcher/core/MailboxCount.h"

#include "mail/OrnPOP3.h"

#include <algorithm>
#include <exception>
#include <limits>

int ShownCount(std::uint32_t messages)
{
    // 3000000000 messages show as 2147483647, not as a negative wrap.
    return int(std::min<std::uint32_t>(messages, std::numeric_limits<int>::max()));
}

int MailboxCount::Shown() const { return messages ? ShownCount(*messages) : 0; }

MailboxCount OpenAndCount(TOrnPOP& pop, const std::function<void()>& pump)
{
    MailConnection::Bound bound(pop);
    std::optional<TOrnPOP::TStat> stat;
    try {
        pop.Connect();
        if (pump)
            pump();
        // A failed or lost connection skips the login, and ReasonOf explains the missing count.
        if (!pop.Failed && pop.Connected && pop.Login())
            stat = pop.Stat();
    } catch (const std::exception&) {
        stat.reset();
    }
    if (stat)
        return {stat->Count, {}};
    return {std::nullopt, ReasonOf(pop)};
}
