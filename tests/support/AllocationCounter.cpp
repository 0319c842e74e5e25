/*
 * Replaces the C allocation functions with versions that bump thread-local counters and then hand
 * the call on to glibc's internal allocator. AllocationScope switches counting on for the current
 * thread only. A scope takes a snapshot of the counters and the previous on/off flag when built,
 * reports differences from that snapshot, and restores the flag when destroyed, so an inner scope
 * leaves an outer one still counting. Under ASan or TSan the replacements are not compiled, the
 * counters never move and isAvailable() returns false.
 */
#include "support/AllocationCounter.h"

#include <cerrno>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // Set by GCC's sanitizer macros or by Clang's __has_feature checks; either one removes the
 // replacement allocator below.
 #define KESTRUNE_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define KESTRUNE_SANITIZED 1
 #endif
#endif

namespace
{
// Plain thread_locals of the executable live in its static TLS block: reading them never
// allocates, so the allocator below may use them.
thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;
} // namespace

#ifndef KESTRUNE_SANITIZED
// glibc's own allocator under its internal names; the functions below put a counter in front.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);
extern "C" void __libc_free(void* pointer);

namespace
{
// Shared by the allocating entry points; each realloc, including one on a null pointer, counts as
// one allocation.
void countAllocation() noexcept
{
    if (counting)
        ++allocationCount;
}
} // namespace

extern "C" void* malloc(std::size_t size)
{
    countAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, std::size_t size)
{
    countAllocation();
    return __libc_realloc(pointer, size);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    countAllocation();
    void* pointer = __libc_memalign(alignment, size);
    // posix_memalign reports failure through its return value and leaves *result untouched.
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

extern "C" void free(void* pointer)
{
    // Freeing a null pointer does nothing, so it is left out of the count.
    if (counting && pointer != nullptr)
        ++freeCount;
    __libc_free(pointer);
}
#endif

namespace kestrune::test
{
AllocationScope::AllocationScope() noexcept
    : wasCounting(counting), allocationsBefore(allocationCount), freesBefore(freeCount)
{
    counting = true;
}

AllocationScope::~AllocationScope()
{
    counting = wasCounting;
}

std::size_t AllocationScope::allocations() const noexcept
{
    // Unsigned difference from the snapshot: with 7 allocations before the scope and 10 now, this
    // returns 3.
    return allocationCount - allocationsBefore;
}

std::size_t AllocationScope::frees() const noexcept
{
    return freeCount - freesBefore;
}

bool AllocationScope::isAvailable() noexcept
{
#ifdef KESTRUNE_SANITIZED
    return false;
#else
    return true;
#endif
}
} // namespace kestrune::test
