#pragma once

// RFC 2047 encoded words in header values. Charsets are named but never
// converted: a decoded word is its bytes.

#include <string>
#include <string_view>

// Encoded words replaced by their decoded bytes.
std::string DecodeHeaderWords(std::string_view text);

// The bytes as one "B" encoded word in the given charset.
std::string EncodeHeaderWord(std::string_view charset, std::string_view bytes);
