#pragma once

// RFC 2047 encoded words in header values. Charsets are named but never
// converted: a decoded word is its bytes.

#include <string>
#include <string_view>
#include <vector>

// Encoded words replaced by their decoded bytes.
std::string DecodeHeaderWords(std::string_view text);

// A header value's text in runs of one charset: the decoded bytes of each
// encoded word with the charset it names (RFC 2231 language suffix
// dropped), and the text between words with an empty charset. Adjacent
// words of the same charset are one run, so a character split across them
// stays whole. For display only; the parser keeps DecodeHeaderWords' bytes.
struct HeaderWordRun {
    std::string charset;
    std::string bytes;
};
std::vector<HeaderWordRun> SplitHeaderWords(std::string_view text);

// The bytes as one "B" encoded word in the given charset.
std::string EncodeHeaderWord(std::string_view charset, std::string_view bytes);
