#pragma once

#include <cstddef>

namespace kestrune::test
{
// Counts the heap allocations and frees that the current thread makes while a scope is open.
// Every malloc, calloc, realloc, aligned allocation and free of the process passes through the
// counter, including those of plug-ins loaded with dlopen, so an audio callback can be shown to
// allocate nothing whatever library it runs in. Only programs that list AllocationCounter.cpp
// among their own sources have it; under a sanitizer (which owns malloc) it counts nothing and
// isAvailable() says so.
class AllocationScope
{
public:
    AllocationScope() noexcept;
    ~AllocationScope();

    std::size_t allocations() const noexcept;
    std::size_t frees() const noexcept;

    static bool isAvailable() noexcept;

    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

private:
    const bool wasCounting;
    const std::size_t allocationsBefore, freesBefore;
};
} // namespace kestrune::test
