#pragma once

// Header fields of a message or of one of its parts, read where the lines
// lie. Keys are upper case; header-name keys include the colon.

#include "mail/LineSplitter.h"

#include <string>
#include <string_view>
#include <vector>

bool FindHeader(std::string_view key, const std::vector<std::string>& lines, std::string& line);
bool FindHeader(std::string_view key, TLineSpan lines, std::string& line);
std::string HeaderValue(std::string_view key, std::string_view line);
std::string BoundaryOf(std::string_view line);
void StripHeaderBlock(std::vector<std::string>& lines);
TLineSpan StripHeaderBlock(TLineSpan lines);   // the body: a view, nothing moves

struct TPartHeaders {
    std::string ContentType;
    std::string Name;
    std::string Encoding;
    // The Content-Type's charset parameter as written (quotes dropped),
    // empty when there is none. Only display uses it: bytes are kept.
    std::string Charset;
};
TPartHeaders ReadPartHeaders(TLineSpan lines);

// One pair of double or single quotes around a value dropped.
std::string StripQuotes(std::string_view s);
