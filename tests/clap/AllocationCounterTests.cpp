// The counter behind the audio-thread allocation checks must see what it is meant to see.
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

TEST(AllocationScope, CountsTheCallingThreadsAllocationsAndFreesOnly)
{
    if (! kestrune::test::AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocation counter does not run under a sanitizer";

    const kestrune::test::AllocationScope scope;
    auto owned = std::make_unique<int>(1);
    void* raw = std::malloc(100);
    raw = std::realloc(raw, 1000);
    EXPECT_EQ(scope.allocations(), 3u);
    std::free(raw);
    owned.reset();
    EXPECT_EQ(scope.frees(), 2u);
}

TEST(AllocationScope, LeavesOtherThreadsUncounted)
{
    if (! kestrune::test::AllocationScope::isAvailable())
        GTEST_SKIP() << "the allocation counter does not run under a sanitizer";

    const kestrune::test::AllocationScope scope;
    std::thread([] {
        for (int i = 0; i < 100; ++i)
            auto elsewhere = std::make_unique<long>(i);
    }).join();
    EXPECT_LT(scope.allocations(), 10u);   // starting the thread costs a few here, the hundred there do not count
}
