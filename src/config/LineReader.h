#pragma once

#include <cstddef>
#include <fstream>
#include <string>

// Reads a byte file line by line with bounded memory. A line ends at CR LF,
// LF or a CR alone; the line end is not part of the line. A line longer than
// `maxLength` is reported with `tooLong` set and its text cut, so one huge
// line cannot exhaust memory. Anything that is not a readable regular file
// gives no lines.
class LineReader {
public:
    LineReader(const std::string& path, std::size_t maxLength);

    // False at the end of the file or on a read error.
    bool Next(std::string& line, bool& tooLong);

private:
    bool Fill();

    std::ifstream in_;
    bool open_ = false;
    std::size_t maxLength_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
};
