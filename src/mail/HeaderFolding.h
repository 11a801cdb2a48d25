#pragma once

// Header fields as lines short enough for strict servers: folded at 78
// characters where the field allows a break, never longer than 998
// (RFC 5322, 2.1.1). Each result is the field's first line ("Name: " and
// the start of the value) and its continuation lines, each of which starts
// with the blank that unfolding joins back. A field that fits on one line
// comes back unchanged.

#include <string>
#include <string_view>
#include <vector>

// An address list ("To: ", "CC: "), broken only between addresses: after
// a comma outside quoted names, comments and angle brackets.
std::vector<std::string> FoldAddressField(std::string_view name, std::string_view list);

// Unstructured text ("Subject: "), broken only at its own blanks.
std::vector<std::string> FoldTextField(std::string_view name, std::string_view text);

// The bytes as "B" encoded words in `charset` (RFC 2047): one word when it
// fits on the line, else several of at most 75 characters on lines of at
// most 76, each word holding whole characters when the charset is UTF-8.
std::vector<std::string> EncodedWordField(std::string_view name, std::string_view charset, std::string_view bytes);
