#pragma once

// uuencode: single characters, data lines, and the "begin" line that starts
// an inline block in a text part.

#include "mail/LineSplitter.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// A decoder met input it cannot turn into bytes (uuencode: "Oops...").
class EDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int UUValue(char c);                                   // 0..63, else EDecodeError "Oops..."
std::string DecodeUULine(std::string_view line);       // bytes of one line, at most 45

struct TUUBegin {
    bool Found = false;
    std::size_t Index = 0;
    std::string Name;
};
TUUBegin FindUUBegin(TLineSpan lines, std::size_t from = 0);
