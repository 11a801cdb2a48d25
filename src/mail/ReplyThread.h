#pragma once

// The ids that file a reply under the thread of the message it answers
// (RFC 5322 3.6.4), from that message's Message-ID, In-Reply-To and
// References as the header reader gives them.

#include <string>
#include <string_view>

struct TReplyIds {
    std::string InReplyTo;    // empty: the answered message has no id
    std::string References;   // ids separated by one blank; may be empty
};

TReplyIds ReplyIds(std::string_view messageId, std::string_view inReplyTo, std::string_view references);
