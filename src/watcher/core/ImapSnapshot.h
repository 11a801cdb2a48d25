#pragma once

#include <cstdint>
#include <vector>

// What an IMAP folder told about its unread mail: the UIDs without \Seen,
// and the UIDVALIDITY and UIDNEXT that say which of them came since a
// previous look.
struct ImapSnapshot {
    std::uint32_t uidValidity = 0;
    // The folder's UIDNEXT, or one past the highest unseen UID when that is
    // more (a session that stays open, as the push watch's, is not told
    // UIDNEXT again); 0: the server did not say and nothing is unseen.
    std::uint32_t uidNext = 0;
    std::vector<std::uint32_t> unseen;    // UIDs without \Seen, ascending
    bool operator==(const ImapSnapshot&) const = default;
};
