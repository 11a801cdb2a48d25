#pragma once

// A raw message file read whole into one buffer, which the parser then views
// in place (SplitLineViews): the bytes are copied once, from the file, and
// never again line by line.

#include <cstddef>
#include <string>
#include <string_view>

class TMessageFile {
public:
    TMessageFile() = default;
    ~TMessageFile();
    TMessageFile(const TMessageFile&) = delete;
    TMessageFile& operator=(const TMessageFile&) = delete;

    // The whole file, replacing what was read before; false with `error`
    // set (the system's message) when it cannot be read.
    bool Read(const std::string& path, std::string& error);
    std::string_view Bytes() const { return {data_, size_}; }
    // Gives back the memory of the whole pages of `text` that lie in the
    // buffer: for text that nothing reads again (it would read as zeros).
    // Anything outside the buffer is left alone.
    void Discard(std::string_view text);

private:
    bool Reserve(std::size_t bytes);
    void Release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
