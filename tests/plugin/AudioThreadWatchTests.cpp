// The watch behind the audio-thread checks must see what it is meant to see.
#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

// The three counted allocations come from make_unique, malloc and realloc; the two frees from free
// and reset.
TEST(AudioThreadWatch, CountsTheCallingThreadsAllocationsAndFreesOnly)
{
    // The watch reports through isAvailable whether it can run; when it cannot, the test is
    // skipped rather than failed.
    if (! kestrune::test::AudioThreadWatch::isAvailable())
        GTEST_SKIP() << "the audio-thread watch does not run under a sanitizer";

    const kestrune::test::AudioThreadWatch scope;
    auto owned = std::make_unique<int>(1);
    void* raw = std::malloc(100);
    // The realloc counts as an allocation, not as a free and a new allocation.
    raw = std::realloc(raw, 1000);
    EXPECT_EQ(scope.allocations(), 3u);
    std::free(raw);
    owned.reset();
    EXPECT_EQ(scope.frees(), 2u);
}

TEST(AudioThreadWatch, LeavesOtherThreadsUncounted)
{
    if (! kestrune::test::AudioThreadWatch::isAvailable())
        GTEST_SKIP() << "the audio-thread watch does not run under a sanitizer";

    const kestrune::test::AudioThreadWatch scope;
    std::thread([] {
        for (int i = 0; i < 100; ++i)
            auto elsewhere = std::make_unique<long>(i);
    }).join();
    // Only the calling thread is counted, so allocations on the joined thread are excluded.
    EXPECT_LT(scope.allocations(), 10u);   // starting the thread costs a few here, the hundred there do not count
}

TEST(AudioThreadWatch, RecordsTheMutexesTheThreadLocks)
{
    if (! kestrune::test::AudioThreadWatch::isAvailable())
        GTEST_SKIP() << "the audio-thread watch does not run under a sanitizer";

    std::mutex first, second;
    const kestrune::test::AudioThreadWatch watch;
    {
        const std::lock_guard<std::mutex> a(first);
        const std::lock_guard<std::mutex> b(second);
    }
    juce::CriticalSection section;
    {
        const juce::ScopedLock c(section);
    }
    // Locks are recorded in the order taken, each std::mutex by its native handle. The
    // CriticalSection makes the third, whose identity is not checked.
    const auto locks = watch.locks();
    ASSERT_EQ(locks.size(), 3u);
    EXPECT_EQ(locks[0], static_cast<const void*>(first.native_handle()));
    EXPECT_EQ(locks[1], static_cast<const void*>(second.native_handle()));
}
