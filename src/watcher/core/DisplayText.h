#pragma once

#include <memory>
#include <string>
#include <string_view>

class TOrnMsg;

// Mail texts are kept as the bytes they arrived in; a window shows them in
// the character set they declare. These turn such bytes into UTF-8 (our
// system encoding) for display and for text the user saves. Undeclared
// text (and a charset nobody knows, or US-ASCII that holds 8-bit bytes) is
// read as UTF-8, else Big5, else Latin-1, as the rest of the program reads
// texts. Control bytes other than TAB show as U+FFFD: they are not text,
// and a NUL would cut the line in some widgets.
namespace DisplayText {

// Decodes the lines of one charset, one line at a time; opening a codec
// costs more than most lines, so a run of lines shares one.
class LineDecoder {
public:
    explicit LineDecoder(std::string_view charset);
    ~LineDecoder();
    LineDecoder(const LineDecoder&) = delete;
    LineDecoder& operator=(const LineDecoder&) = delete;

    std::string ToUtf8(std::string_view bytes);

private:
    struct Codec;
    std::unique_ptr<Codec> codec_;
};

std::string ToUtf8(std::string_view bytes, std::string_view charset = {});

// A header field as the parser decoded it (`field`) from the raw header
// value `rawValue`: the part of the value it came from is read run by run in
// the charsets its encoded words name. A field that cannot be traced back
// to the value reads as undeclared.
std::string HeaderField(std::string_view field, std::string_view rawValue);

// The raw value of a top-level header ("SUBJECT:"), as the parser read it.
std::string RawHeader(const TOrnMsg& msg, std::string_view key);
// The subject in the charsets its encoded words name, as UTF-8.
std::string SubjectText(const TOrnMsg& msg);

} // namespace DisplayText
