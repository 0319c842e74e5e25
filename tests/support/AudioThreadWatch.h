#pragma once

#include <cstddef>
#include <vector>

namespace kestrune::test
{
// Watches what the current thread does while a watch is open: heap allocations, frees and mutex
// locks. Every malloc, calloc, realloc, aligned allocation, free and pthread_mutex_lock of the
// process passes through it, including those of plug-ins loaded with dlopen, so an audio callback
// can be shown to allocate and lock nothing unexpected whatever library it runs in. Only programs
// that list AudioThreadWatch.cpp among their own sources have it; under a sanitizer (which owns
// these functions) it watches nothing and isAvailable() says so.
class AudioThreadWatch
{
public:
    AudioThreadWatch() noexcept;
    ~AudioThreadWatch();

    std::size_t allocations() const noexcept;
    std::size_t frees() const noexcept;
    // The mutexes locked, in order (the first few thousand).
    std::vector<const void*> locks() const;

    static bool isAvailable() noexcept;

    AudioThreadWatch(const AudioThreadWatch&) = delete;
    AudioThreadWatch& operator=(const AudioThreadWatch&) = delete;

private:
    const bool wasWatching;
    const std::size_t allocationsBefore, freesBefore, locksBefore;
};
} // namespace kestrune::test
