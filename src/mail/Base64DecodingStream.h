#pragma once

#include "mail/StreamTarget.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

// Write-only base64 decoder over a target it does not own. Keeps at most
// three characters between writes, so any input length decodes in bounded
// memory. An incomplete group left at destruction is dropped.
class TBase64DecodingStream {
public:
    explicit TBase64DecodingStream(std::string& target);
    explicit TBase64DecodingStream(std::ostream& target);
    explicit TBase64DecodingStream(TStreamTarget& target);
    ~TBase64DecodingStream() = default;
    TBase64DecodingStream(const TBase64DecodingStream&) = delete;
    TBase64DecodingStream& operator=(const TBase64DecodingStream&) = delete;

    // Returns the number of bytes produced by this write (0 when the target
    // refused them).
    std::size_t Write(const void* text, std::size_t count);
    std::size_t Write(std::string_view text) { return Write(text.data(), text.size()); }

    std::size_t Read(void* buffer, std::size_t count);                 // always throws
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);       // always throws

private:
    std::unique_ptr<TStreamTarget> owned_;
    TStreamTarget* target_;
    unsigned char group_[4] = {0, 0, 0, 0};
    int fill_ = 0;
};

// Whole-buffer helper over the stream.
std::string DecodeBase64Text(std::string_view text);
