/*
 * Interposes the C allocation functions and pthread_mutex_lock so that, on a thread with an
 * AudioThreadWatch open, each call bumps a thread-local counter, and each lock also records the
 * mutex address. Allocations go on to glibc's internal allocator, and locks go to the next
 * pthread_mutex_lock the dynamic linker finds. A watch takes a snapshot of the counters and the
 * previous watching flag, reports differences from them, and restores the flag on destruction.
 * Under a sanitizer the interposers are not built and isAvailable() returns false.
 */
#include "support/AudioThreadWatch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KESTRUNE_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define KESTRUNE_SANITIZED 1
 #endif
#endif

namespace
{
// Plain thread_locals of the executable live in its static TLS block: reading them never
// allocates or locks, so the functions below may use them.
constexpr std::size_t maxLocks = 4096;
thread_local bool watching = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;
thread_local std::size_t lockCount = 0;
thread_local const void* lockedMutexes[maxLocks];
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
void countAllocation() noexcept
{
    if (watching)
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
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

extern "C" void free(void* pointer)
{
    if (watching && pointer != nullptr)
        ++freeCount;
    __libc_free(pointer);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    // Resolved once, on the first call, as a function-local static; RTLD_NEXT skips this
    // definition, so the call reaches the real lock.
    static const auto next = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (watching)
    {
        // Only the slot write is bounded; lockCount keeps rising past maxLocks, and locks() clamps
        // both ends of the range it copies.
        if (lockCount < maxLocks)
            lockedMutexes[lockCount] = mutex;
        ++lockCount;
    }
    return next(mutex);
}
#endif

namespace kestrune::test
{
AudioThreadWatch::AudioThreadWatch() noexcept
    : wasWatching(watching), allocationsBefore(allocationCount), freesBefore(freeCount), locksBefore(lockCount)
{
    watching = true;
}

AudioThreadWatch::~AudioThreadWatch()
{
    watching = wasWatching;
}

std::size_t AudioThreadWatch::allocations() const noexcept
{
    return allocationCount - allocationsBefore;
}

std::size_t AudioThreadWatch::frees() const noexcept
{
    return freeCount - freesBefore;
}

std::vector<const void*> AudioThreadWatch::locks() const
{
    const bool was = watching;
    watching = false;   // the copy below allocates
    // Both bounds are clamped to the array: with locksBefore 10 and lockCount 5000 this copies
    // slots 10 to 4095. A watch opened after the array filled gets an empty vector.
    std::vector<const void*> result(lockedMutexes + std::min(locksBefore, maxLocks),
                                    lockedMutexes + std::min(lockCount, maxLocks));
    watching = was;
    return result;
}

bool AudioThreadWatch::isAvailable() noexcept
{
#ifdef KESTRUNE_SANITIZED
    return false;
#else
    return true;
#endif
}
} // namespace kestrune::test
