/*
 * Rounds a byte range inward to whole pages and gives only that aligned part to madvise: 2 MiB
 * bounds for huge-page advice, 4 KiB bounds for write population. A range holding no whole page
 * sends nothing.
 */
#include "mail/HugePages.h"

#include <cstdint>

#include <sys/mman.h>

void AdviseHugePages(void* data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const auto from = reinterpret_cast<std::uintptr_t>(data);
    // first rounds up and last rounds down. For example, data at 0x1000 with 4 MiB gives first
    // 0x200000 and last 0x400000: one huge page.
    const std::uintptr_t first = (from + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    const std::uintptr_t last = (from + bytes) / kHugePageBytes * kHugePageBytes;
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void PopulateForWriting(void* data, std::size_t bytes)
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it harmlessly
#endif
    constexpr std::uintptr_t kPage = 4096;
    const auto from = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (from + kPage - 1) / kPage * kPage;
    const std::uintptr_t last = (from + bytes) / kPage * kPage;
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}
