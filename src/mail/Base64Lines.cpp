#include "mail/Base64Lines.h"

#include "mail/Base64Alphabet.h"
#include "mail/OrnAttFile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Two output characters for every 12-bit value: half the lookups of the
// character-by-character table.
struct PairTable {
    std::array<std::uint16_t, 4096> pairs{};
    PairTable()
    {
        for (unsigned v = 0; v < 4096; ++v) {
            char two[2] = {kBase64Alphabet[v >> 6], kBase64Alphabet[v & 63]};
            std::memcpy(&pairs[v], two, 2);
        }
    }
};
const PairTable kPairs;

// Four characters of three bytes.
inline char* Group(const unsigned char* p, char* o)
{
    const unsigned v = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    std::memcpy(o, &kPairs.pairs[v >> 12], 2);
    std::memcpy(o + 2, &kPairs.pairs[v & 0xfff], 2);
    return o + 4;
}

[[noreturn]] void FileError(const char* what, const std::string& path, int e)
{
    std::string msg = std::string(what) + " \"" + path + "\"";
    if (e)
        msg += ": " + std::string(std::strerror(e));
    throw std::system_error(e ? e : EIO, std::generic_category(), msg);
}

}  // namespace

std::uint64_t Base64LinesSize(std::uint64_t count)
{
    const std::uint64_t full = count / kBase64LineBytes;
    const std::uint64_t rest = count % kBase64LineBytes;
    return full * 78 + (rest ? (rest + 2) / 3 * 4 + 2 : 0);
}

void AppendBase64Lines(std::string& out, const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    const std::size_t at = out.size();
    out.resize(at + Base64LinesSize(count));
    char* o = out.data() + at;
    const unsigned char* end = p + count / kBase64LineBytes * kBase64LineBytes;
    for (; p < end; p += kBase64LineBytes) {
        for (std::size_t i = 0; i < kBase64LineBytes; i += 3)
            o = Group(p + i, o);
        *o++ = '\r';
        *o++ = '\n';
    }
    std::size_t rest = count % kBase64LineBytes;
    if (!rest)
        return;
    for (; rest >= 3; rest -= 3, p += 3)
        o = Group(p, o);
    if (rest) {
        const unsigned char last[3] = {p[0], rest == 2 ? p[1] : (unsigned char)0, 0};
        Group(last, o);
        o[3] = '=';
        if (rest == 1)
            o[2] = '=';
        o += 4;
    }
    *o++ = '\r';
    *o++ = '\n';
}

TBase64LineReader::TBase64LineReader(const TAttachedFile& item) : item_(item)
{
    if (!item.Body.empty()) {
        size_ = item.Body.size();
        return;
    }
    // Not blocking: a FIFO put where the file was must not hold the open.
    fd_ = ::open(item.FilePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        FileError("Cannot open file", item.FilePath, errno);
    struct stat st{};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Only a regular file has a size to send; a device may never end.
        const bool dir = S_ISDIR(st.st_mode);
        ::close(fd_);
        fd_ = -1;
        if (dir)
            FileError("Cannot open file", item.FilePath, EISDIR);
        FileError("Not a regular file", item.FilePath, 0);
    }
    size_ = std::uint64_t(st.st_size);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

TBase64LineReader::~TBase64LineReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool TBase64LineReader::AppendNext(std::string& out)
{
    if (ended_)
        return false;
    if (fd_ < 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, size_ - done_));
        if (n)
            AppendBase64Lines(out, item_.Body.data() + done_, n);
        done_ += n;
        ended_ = n < kBlock;
        return n > 0;
    }
    // A full block unless the file ends: only the last block may end inside
    // a line.
    std::size_t got = 0;
    while (got < kBlock) {
        const ssize_t n = ::read(fd_, block_ + got, kBlock - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            FileError("Cannot read file", item_.FilePath, errno);
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    ended_ = got < kBlock;
    done_ += got;
    // The size found at the open is where the message says the data ends:
    // a file cut or extended meanwhile would go out as something else.
    if (done_ > size_ || (ended_ && done_ < size_))
        throw std::system_error(EIO, std::generic_category(),
                                "File \"" + item_.FilePath + "\" changed its size while it was sent");
    if (got)
        AppendBase64Lines(out, block_, got);
    return got > 0;
}
