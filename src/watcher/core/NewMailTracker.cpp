/*
 * Decides which messages in a mailbox arrived since that mailbox's previous check, keeping what
 * each check saw in seen_, keyed by a mailbox string. RememberIn loads seen_ from a folder and
 * sets where Save writes it. Each Checked overload compares the current look with the stored one,
 * fills a FreshMail, then stores and saves the new look unless it equals the old one. Forget drops
 * a mailbox, so its next check is a fresh start that reports nothing new.
 */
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
    // Web accounts are keyed by web number and user name only; others by login, host and port,
    // e.g. user "u", host "h", port 110 gives "u@h:110".
    if (account.web != 0)
        return "web" + std::to_string(account.web) + ":" + account.user_name;
    return account.user_name + "@" + account.host_name + ":" + std::to_string(account.port_number);
}

std::string NewMailTracker::SeenKeyOf(const TPOPAcc& account)
{
    return account.IsImap() ? MailboxOf(account) + "/" + account.ImapFolder() : MailboxOf(account);
}

FreshMail NewMailTracker::Checked(const std::string& mailbox, const ImapSnapshot& snap)
{
    SeenMailbox now;
    now.count = std::uint32_t(snap.unseen.size());
    now.uidValidity = snap.uidValidity;
    now.uidNext = snap.uidNext;

    FreshMail found;
    const auto before = seen_.find(mailbox);
    // Only a previous look with the same nonzero UIDVALIDITY allows counting; otherwise nothing is
    // new and this look becomes the baseline.
    if (before != seen_.end() && before->second.uidValidity == snap.uidValidity && snap.uidValidity != 0) {
        const SeenMailbox& was = before->second;
        for (std::size_t i = 0; i < snap.unseen.size(); ++i) {
            // Example: previous UIDNEXT 50, unseen UIDs {12, 50, 51} give count 2 and newest 3,
            // the 1-based place of UID 51.
            if (snap.unseen[i] >= was.uidNext) {
                ++found.count;
                found.newest = std::uint32_t(i + 1);
            }
        }
        if (found.newest > 0)
            found.newestUidl = std::to_string(snap.uidValidity) + "." + std::to_string(snap.unseen[found.newest - 1]);
        // A session that stayed open may say less than a check did: what
        // was once beyond the last look never becomes new again.
        now.uidNext = std::max(now.uidNext, was.uidNext);
        // Equal looks return early, so an unchanged mailbox never rewrites the file.
        if (was == now)
            return found;
    }
    seen_[mailbox] = std::move(now);
    Save();
    return found;
}

FreshMail NewMailTracker::Checked(const std::string& mailbox, std::uint32_t count,
                                const std::vector<std::string>* uidls)
{
    SeenMailbox now;
    now.count = count;
    // Ids are kept only when their number matches the count; otherwise comparison falls back to
    // the counts.
    if (uidls && uidls->size() == count)
        now.uidls = *uidls;

    FreshMail found;
    const auto before = seen_.find(mailbox);
    if (before != seen_.end()) {
        const SeenMailbox& was = before->second;
        if (now.Listed() && was.Listed()) {
            // Every current id missing from the previous list is new, even when the count did not
            // grow; newest ends as the last such position.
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
    // The file is written only when an entry was actually removed.
    if (seen_.erase(mailbox))
        Save();
}

void NewMailTracker::Save()
{
    // Without a folder (mirla-cli, tests) the memory is all there is.
    if (dir_.empty())
        return;
    // Cleared before each write, so SaveError describes only the latest attempt.
    saveError_.clear();
    SaveSeenMail(dir_, seen_, &saveError_);
}
