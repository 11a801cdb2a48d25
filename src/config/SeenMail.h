#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What one mailbox held when it was last checked: its count, and the
// server's unique id of each message in message order when the server
// listed them. An IMAP folder is known by its UIDVALIDITY and the UIDNEXT
// of its last look instead (0 for a POP3 mailbox).
struct SeenMailbox {
    std::uint32_t count = 0;
    std::vector<std::string> uidls;
    std::uint32_t uidValidity = 0;
    std::uint32_t uidNext = 0;

    // The ids are the whole mailbox (none when it was only counted).
    bool Listed() const { return uidls.size() == count; }
    bool operator==(const SeenMailbox&) const = default;
};

// By mailbox (NewMailTracker::MailboxOf), in the file's order.
using SeenMail = std::map<std::string, SeenMailbox>;

// Our own file in the settings folder, not one of the classic ones: one
// section per mailbox, "count = n", then "uidl = id" per message; an IMAP
// folder's section adds "uidvalidity = n" and "uidnext = n".
inline constexpr const char* kSeenMailFile = "MailSeen.ini";

std::string FormatSeenMail(const SeenMail& seen);
// The file of `dir`; empty when it is missing or unreadable. Lines that
// are none of the above are skipped; a section whose ids do not match its
// count is kept as a count only.
SeenMail ReadSeenMail(const std::string& dir);
bool SaveSeenMail(const std::string& dir, const SeenMail& seen, std::string* error = nullptr);
