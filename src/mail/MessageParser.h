#pragma once

// The parse of one message as its text arrives: lines (or raw text in
// pieces of any size) go in one at a time and are looked at once. A part is
// held only until its header block tells what it is; from then on its lines
// go straight where they belong, so an attachment is decoded into its store
// while the message is still arriving and its encoded text is never held.
// Text parts are kept whole until they end (inline uuencoded blocks can only
// be told once the whole text is there).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TOrnMsg;

class TMessageParser {
public:
    // `expectedBytes` is the message's size when known (0 when not): a large
    // attachment's store is sized from what is left of it once, rather than
    // regrown and copied. `keepLines` copies every line into RawMail too.
    explicit TMessageParser(TOrnMsg& msg, std::uint64_t expectedBytes = 0, bool keepLines = false);
    ~TMessageParser();
    TMessageParser(const TMessageParser&) = delete;
    TMessageParser& operator=(const TMessageParser&) = delete;

    // One line, without its line break.
    void Line(std::string_view line);
    // Raw text, split as SplitLines splits it (CR LF, lone CR, lone LF; a
    // CR at the end of one piece and an LF at the start of the next are one
    // break).
    void Text(std::string_view text);
    // The end of the message: parts still open are finished.
    void Finish();

    // The parts' own steps, in the source only.
    class TSink;
    struct TContext;

private:
    void EndHeaders();

    std::unique_ptr<TContext> ctx_;
    TOrnMsg& msg_;
    bool keepLines_;
    bool started_ = false;
    bool inHeaders_ = true;
    bool finished_ = false;
    std::size_t headerBytes_ = 0;
    std::unique_ptr<TSink> root_;
    std::string pending_;
    bool afterCR_ = false;
};
