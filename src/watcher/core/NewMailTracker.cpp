#include "watcher/core/NewMailTracker.h"

#include "config/TPOPAcc.h"

#include <algorithm>
#include <unordered_set>

void NewMailTracker::RememberIn(const std::string& dir)
{
    dir_ = dir;
    seen_ = ReadSeenMail(dir);
}

std::string NewMailTracker::MailboxOf(const TPOPAcc& account)
{
    if (account.web != 0)
        return "web" + std::to_string(account.web) + ":" + account.user_name;
    return account.user_name + "@" + account.host_name + ":" + std::to_string(account.port_number);
}

FreshMail NewMailTracker::Checked(const std::string& mailbox, std::uint32_t count,
                                const std::vector<std::string>* uidls)
{
    SeenMailbox now;
    now.count = count;
    if (uidls && uidls->size() == count)
        now.uidls = *uidls;

    FreshMail found;
    const auto before = seen_.find(mailbox);
    if (before != seen_.end()) {
        const SeenMailbox& was = before->second;
        if (now.Listed() && was.Listed()) {
            const std::unordered_set<std::string> known(was.uidls.begin(), was.uidls.end());
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!known.count(now.uidls[i])) {
                    ++found.count;
                    found.newest = i + 1;
                }
            }
        } else if (count > was.count) {
            // Without ids the newest message is taken to be the last one,
            // as servers number mail in the order it came.
            found.count = int(std::min<std::uint32_t>(count - was.count, 0x7fffffff));
            found.newest = count;
        }
        if (found.newest > 0 && now.Listed())
            found.newestUidl = now.uidls[found.newest - 1];
        if (was == now)
            return found;
    }
    seen_[mailbox] = std::move(now);
    Save();
    return found;
}

void NewMailTracker::Forget(const std::string& mailbox)
{
    if (seen_.erase(mailbox))
        Save();
}

void NewMailTracker::Save()
{
    // Without a folder (mirla-cli, tests) the memory is all there is.
    if (dir_.empty())
        return;
    saveError_.clear();
    SaveSeenMail(dir_, seen_, &saveError_);
}
