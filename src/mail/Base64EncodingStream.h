#pragma once

#include "mail/StreamTarget.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

// Write-only base64 encoder over a target it does not own; 76-character
// lines ended by CR LF. Destruction (or Finish) writes the final group.
class TBase64EncodingStream {
public:
    explicit TBase64EncodingStream(std::string& target);
    explicit TBase64EncodingStream(std::ostream& target);
    explicit TBase64EncodingStream(TStreamTarget& target);
    ~TBase64EncodingStream();
    TBase64EncodingStream(const TBase64EncodingStream&) = delete;
    TBase64EncodingStream& operator=(const TBase64EncodingStream&) = delete;

    std::size_t Write(const void* bytes, std::size_t count);
    void Finish();   // what destruction does; later writes are misuse

    std::size_t Read(void* buffer, std::size_t count);   // always throws
    // Only the position query is allowed: answers the output count.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);

    std::int64_t InputCount() const { return inputCount_; }
    std::int64_t OutputCount() const { return outputCount_; }

private:
    std::unique_ptr<TStreamTarget> owned_;
    TStreamTarget* target_;
    unsigned char pending_[2] = {0, 0};
    int pendingCount_ = 0;
    std::int64_t inputCount_ = 0;
    std::int64_t outputCount_ = 0;
    bool finished_ = false;
};

// Whole-buffer helpers over the stream.
std::string EncodeBase64Text(std::string_view bytes);     // with CR LF line breaks
std::string EncodeBase64Run(std::string_view bytes);      // one unbroken run
