#pragma once

// Base64 in the mail's line form (76 characters, CR LF after every line,
// the last one included), written in one pass straight into the caller's
// buffer: the message writer and the SMTP client stream large attachments
// through it without a copy in between.

#include <cstddef>
#include <cstdint>
#include <string>

class TAttachedFile;

// Input bytes of one full line.
inline constexpr std::size_t kBase64LineBytes = 57;

// Bytes of the line form of `count` input bytes.
std::uint64_t Base64LinesSize(std::uint64_t count);

// Appends the line form of `count` bytes to `out`. Only the last call of a
// run may pass a count that is not a multiple of kBase64LineBytes.
void AppendBase64Lines(std::string& out, const void* bytes, std::size_t count);

// An attachment's bytes (its file, or Body when that is filled) read in
// blocks and handed out as base64 lines.
class TBase64LineReader {
public:
    // Opens the source; a file that cannot be opened throws the file error.
    explicit TBase64LineReader(const TAttachedFile& item);
    ~TBase64LineReader();
    TBase64LineReader(const TBase64LineReader&) = delete;
    TBase64LineReader& operator=(const TBase64LineReader&) = delete;

    // Input bytes per block: whole lines, about 64 kB.
    static constexpr std::size_t kBlock = kBase64LineBytes * 1150;

    // Appends the lines of the next block to `out`; false once the source
    // is used up (nothing appended). A read error throws the file error,
    // and so does a file that is no longer as long as it was at the open.
    bool AppendNext(std::string& out);
    // Size of the source when it was opened.
    std::uint64_t SourceSize() const { return size_; }

private:
    const TAttachedFile& item_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t done_ = 0;
    bool ended_ = false;
    char block_[kBlock];
};
