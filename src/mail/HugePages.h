#pragma once

#include <cstddef>

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes)
// with huge pages. Filling a large message buffer page by page of 4 KiB costs
// one page fault each, which on a virtual machine takes longer than the
// network or the disk delivering the bytes. Advice only: nothing fails.
void AdviseHugePages(void* data, std::size_t bytes);

// Backs the whole pages inside [data, data + bytes) with memory now, in one
// call, rather than one page fault per page as they are first written.
// Advice only: nothing fails.
void PopulateForWriting(void* data, std::size_t bytes);

inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
