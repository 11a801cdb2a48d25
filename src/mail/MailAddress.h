#pragma once

// Addresses and address lists in header values.

#include <string>
#include <string_view>
#include <vector>

std::string RemoveChar(std::string_view text, char c);
std::string RemoveQuoted(std::string_view text, char q);
std::string ExtractAddress(std::string_view text, bool withBrackets);
std::string ExtractDisplayName(std::string_view text, bool withQuotes);
std::string FormatAddressList(std::string_view text);
// A display name as a reader sees it: each quoted string of RFC 5322 taken
// out of its quotes, its backslash escapes undone ("\"Chen Dawen\"" shows
// as Chen Dawen). Text outside quotes, and a name whose quote never closes,
// stay as they are.
std::string UnquoteDisplayName(std::string_view name);
std::vector<std::string> SplitAddressList(std::string_view text);

// One mailbox as the header writes it, before any encoded word is decoded:
// the address between the first "<" and the next ">" (empty when no ">"
// follows) and the text before the "<" as its name; with no "<", the text
// without its comments as the address and the first comment as the name.
// A "<" inside a quoted string or a comment is text, never the address.
struct TMailbox {
    std::string Name;
    std::string Address;
};
TMailbox SplitMailbox(std::string_view raw);
