/*
 * Splits a file into lines through a sliding buffer. Fill drops the consumed front and appends one
 * chunk, and Next copies at most maxLength bytes up to the next break, so memory stays near one
 * chunk plus maxLength.
 */
#include "config/LineReader.h"

#include "text/LineBreak.h"

#include <filesystem>
#include <system_error>

LineReader::LineReader(const std::string& path, std::size_t maxLength)
    : maxLength_(maxLength)
{
    std::error_code ec;
    // A folder opens as a stream on Linux and then fails on read; only regular
    // files are settings files.
    if (!std::filesystem::is_regular_file(path, ec))
        return;
    in_.open(path, std::ios::binary);
    open_ = bool(in_);
}

bool LineReader::Fill()
{
    if (eof_ || !open_)
        return false;
    constexpr std::size_t kChunk = 256 * 1024;
    buffer_.erase(0, pos_);
    pos_ = 0;
    std::size_t old = buffer_.size();
    buffer_.resize(old + kChunk);
    in_.read(buffer_.data() + old, std::streamsize(kChunk));
    std::size_t got = std::size_t(in_.gcount());
    buffer_.resize(old + got);
    // A read error also gives no bytes and so ends the file like end of input; eof_ stops later
    // reads.
    if (got == 0) {
        eof_ = true;
        return false;
    }
    return true;
}

bool LineReader::Next(std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    bool any = false;
    for (;;) {
        // A file ending in a line break yields no extra empty line, because the call after the
        // last break reads nothing.
        if (pos_ >= buffer_.size() && !Fill()) {
            // Last line without a line end.
            return any;
        }
        any = true;
        std::size_t end = ascii::FindLineBreak(buffer_, pos_);
        std::size_t stop = end == std::string::npos ? buffer_.size() : end;
        std::size_t room = tooLong ? 0 : maxLength_ - line.size();
        std::size_t take = stop - pos_;
        // Once tooLong is set, room is zero and the rest of the line is only skipped; with
        // maxLength 4, "abcdef" comes back as "abcd".
        if (take > room) {
            line.append(buffer_, pos_, room);
            tooLong = true;
        } else if (!tooLong) {
            line.append(buffer_, pos_, take);
        }
        if (end == std::string::npos) {
            pos_ = buffer_.size();
            continue;
        }
        pos_ = end + 1;
        // A CR at the end of the buffer reads one more chunk, so CR LF split across two chunks
        // still counts as one break.
        if (buffer_[end] == '\r') {
            if (pos_ >= buffer_.size())
                Fill();
            if (pos_ < buffer_.size() && buffer_[pos_] == '\n')
                ++pos_;
        }
        return true;
    }
}
