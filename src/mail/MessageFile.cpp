#include "mail/MessageFile.h"

#include "mail/HugePages.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPage = 4096;

} // namespace

TMessageFile::~TMessageFile()
{
    Release();
}

void TMessageFile::Release()
{
    if (data_)
        munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

// A buffer whose whole huge pages are asked to be backed as such: filling
// a large message page by page of 4 KiB costs one page fault each, which on
// a virtual machine takes longer than reading the file. The mapping starts
// on a huge-page boundary; its tail past the last whole huge page stays in
// small pages, so the end of the file does not take 2 MiB.
bool TMessageFile::Reserve(std::size_t bytes)
{
    const std::size_t capacity = (bytes + kPage - 1) / kPage * kPage;
    void* p = mmap(nullptr, capacity + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    char* raw = static_cast<char*>(p);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
    char* start = raw + ((kHugePageBytes - at % kHugePageBytes) % kHugePageBytes);
    if (start != raw)
        munmap(raw, static_cast<std::size_t>(start - raw));
    munmap(start + capacity, static_cast<std::size_t>(raw + capacity + kHugePageBytes - (start + capacity)));
    AdviseHugePages(start, capacity);
    if (data_) {
        std::memcpy(start, data_, size_);
        munmap(data_, capacity_);
    }
    data_ = start;
    capacity_ = capacity;
    return true;
}

void TMessageFile::Discard(std::string_view text)
{
    const auto base = reinterpret_cast<std::uintptr_t>(data_);
    const auto first = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t last = first + text.size();
    if (!data_ || first < base || last > base + size_)
        return;
    const std::uintptr_t from = (first + kPage - 1) / kPage * kPage, to = last / kPage * kPage;
    if (from < to)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

bool TMessageFile::Read(const std::string& path, std::string& error)
{
    Release();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    const std::size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // One byte more than the size, so that the end of the file shows without
    // growing the buffer; a file that grew meanwhile still reads whole.
    bool ok = Reserve(expected + 1);
    int e = ok ? 0 : errno;
    while (ok) {
        if (size_ == capacity_ && !Reserve(2 * capacity_)) {
            e = errno;
            break;
        }
        ssize_t n = ::read(fd, data_ + size_, capacity_ - size_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            e = errno;
            break;
        }
        if (n == 0) {
            ::close(fd);
            return true;
        }
        size_ += static_cast<std::size_t>(n);
    }
    ::close(fd);
    Release();
    error = std::strerror(e ? e : EIO);
    return false;
}
