#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kestrune
{
// Asks the kernel to back the whole pages inside [begin, begin + bytes) with 2 MB pages when they
// are first touched, so that filling a large block costs a few hundred page faults instead of
// tens of thousands. Call it before the memory is first written. Only a hint: where the kernel
// has no such pages to give (or the system turns them off), the memory stays as it is.
inline void preferLargePages(const void* begin, std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // a block holding no whole 2 MB page would only have its mapping split
    constexpr std::size_t largePage = std::size_t { 2 } << 20;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (bytes < 2 * largePage || pageSize <= 0)
        return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const auto from = (start + page - 1) / page * page;
    const auto to = (start + bytes) / page * page;
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void) begin;
    (void) bytes;
#endif
}
} // namespace kestrune
