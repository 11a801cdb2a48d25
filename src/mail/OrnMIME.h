#pragma once

// Codecs and small generators of the message library. Every text is a byte
// string (one byte per character); charsets are named but never converted.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reading or seeking a write-only filter stream.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decoder met input it cannot turn into bytes (uuencode: "Oops...").
class EDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a filter stream writes. False from WriteBytes means the target
// refused the bytes (a full disk, a closed file).
class TStreamTarget {
public:
    virtual ~TStreamTarget() = default;
    virtual bool WriteBytes(const char* data, std::size_t count) = 0;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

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

// Whole-buffer helpers over the two streams.
std::string EncodeBase64Text(std::string_view bytes);     // with CR LF line breaks
std::string EncodeBase64Run(std::string_view bytes);      // one unbroken run
std::string DecodeBase64Text(std::string_view text);

// Quoted-printable ("_" is a blank, as in "Q" encoded words).
std::string DecodeQuotedPrintable(std::string_view text);

// Streaming quoted-printable decoder. Bodies use it with underscoreIsBlank
// false: in a body "_" is an ordinary character.
class TQuotedPrintableDecoder {
public:
    explicit TQuotedPrintableDecoder(std::string& out, bool underscoreIsBlank = true)
        : out_(out), underscoreIsBlank_(underscoreIsBlank) {}
    void Feed(std::string_view text);
    void Finish();   // an "=" cut short at the end is dropped
private:
    enum State { sNormal, sEq, sEqCR, sEqHex };
    std::string& out_;
    bool underscoreIsBlank_;
    State state_ = sNormal;
    char first_ = 0;
};

// uuencode.
int UUValue(char c);                                   // 0..63, else EDecodeError "Oops..."
std::string DecodeUULine(std::string_view line);       // bytes of one line, at most 45

// RFC 2047 encoded words replaced by their decoded bytes.
std::string DecodeHeaderWords(std::string_view text);

// Dates.
std::string PadNumber(long long n, int width);
std::string ZoneText();                                      // zone of local time now
std::string ZoneTextForOffset(int minutesEastOfUtc);         // "GMT", "+0800", "-0530"
std::string FormatMailDate(std::chrono::system_clock::time_point moment);

// Generators.
std::string MakeMessageId(std::string_view domain);
std::string MakeBoundary();

// Temporary files: the system temporary directory (ending with "/"), and a
// newly created private spool file there (mode 0600, unique name starting
// "orn_msg"); the caller deletes it after use.
std::string TempDir();
std::string TempMessageFileName();

// Line splitting used everywhere in the library: breaks at CR LF, at a lone
// CR and at a lone LF; a final line break does not start another line.
void SplitLinesInto(std::string_view text, std::vector<std::string>& lines);
// Position of the first CR or LF at or after `from`, or npos.
std::size_t FindLineBreak(std::string_view text, std::size_t from = 0);
std::vector<std::string> SplitLines(std::string_view text);

// Lines seen in place, as views into text held elsewhere. The parser walks a
// fetched message this way, so a large message is never copied line by line
// into strings of its own.
using TLineSpan = std::span<const std::string_view>;
// The same split as SplitLines, as views into `text` (which must outlive them).
std::vector<std::string_view> SplitLineViews(std::string_view text);
// Views of the given lines, each one line (they hold no line break).
std::vector<std::string_view> LineViews(const std::vector<std::string>& lines);

// Splits text into lines as it arrives in pieces (a CR at the end of one
// piece and an LF at the start of the next are one break).
class TLineSplitter {
public:
    explicit TLineSplitter(std::vector<std::string>& lines) : lines_(lines) {}
    void Feed(std::string_view text);
    void Finish();
private:
    std::vector<std::string>& lines_;
    std::string current_;
    bool afterCR_ = false;
};
