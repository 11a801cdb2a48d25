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
std::vector<std::string> SplitAddressList(std::string_view text);
