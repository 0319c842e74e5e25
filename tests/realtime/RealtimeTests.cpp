// Proves that processBlock allocates nothing, frees nothing and takes no lock but sampleLock (at
// note-ons) and the on-screen keyboard state's own lock.
#include "support/ProcessorAccess.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>

namespace
{
// Thread-local, so only the thread that creates a Watch is counted; allocations and locks on other
// threads (such as JUCE's own) never reach the counters.
thread_local bool watching = false;
std::atomic<long> allocations { 0 }, frees { 0 };

// A fixed array, because recording happens inside the allocation and lock hooks and must not
// allocate itself; lockCount keeps rising past maxLocks, so an overflow still shows in the check
// after the run.
constexpr int maxLocks = 4096;
const void* lockedMutexes[maxLocks];
std::atomic<int> lockCount { 0 };

void* allocate(std::size_t size)
{
    if (watching)
        ++allocations;
    // A zero-byte request is turned into one byte, so that operator new still returns a distinct
    // non-null pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (watching)
        ++allocations;
    const auto a = static_cast<std::size_t>(alignment);
    // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 becomes (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    // Deleting a null pointer is not counted as a free.
    if (watching && p != nullptr)
        ++frees;
    std::free(p);
}
} // namespace

// Replacing every global form of new and delete sends all heap traffic in this program through
// allocate, allocateAligned and release; the nothrow forms turn bad_alloc into nullptr.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { try { return allocate(size); } catch (...) { return nullptr; } }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { try { return allocate(size); } catch (...) { return nullptr; } }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

// Interposes the C library's pthread_mutex_lock: RTLD_NEXT finds the next definition in load
// order, looked up once on the first call, and the mutex's address is recorded only while
// watching.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static const auto real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (watching)
    {
        // The post-increment hands each lock its own slot, even when locks are taken concurrently.
        const int index = lockCount++;
        if (index < maxLocks)
            lockedMutexes[index] = mutex;
    }
    return real(mutex);
}

namespace
{
using namespace kestrune::test;
using Message = juce::MidiMessage;

struct Watch
{
    // Counters are zeroed before watching is switched on, so nothing from before the watched scope
    // leaks in; the destructor stops watching at the end of the scope.
    Watch()
    {
        allocations = 0;
        frees = 0;
        lockCount = 0;
        watching = true;
    }
    ~Watch() { watching = false; }
};

TEST(RealTime, ProcessBlockNeitherAllocatesNorFreesNorLocksBeyondItsDesign)
{
    ProcessorFixture f;
    auto& p = *f.processor;
    constexpr int blockSize = 256;
    // Called before any Watch, so whatever preparing allocates is not counted.
    p.prepareToPlay(48000.0, blockSize);

    juce::StringPairArray loop;
    loop.set("NumSampleLoops", "1");
    loop.set("Loop0Type", "1");
    loop.set("Loop0Start", "1000");
    loop.set("Loop0End", "20000");
    ASSERT_TRUE(writeAudioFile(f.temp.file("a.wav"), 2, 48000, 48000, [](int c, int n) { return 0.2f * std::sin(0.01f * n + c); }, loop));
    // Written at 44100 Hz while the engine runs at 48000 Hz.
    ASSERT_TRUE(writeAudioFile(f.temp.file("b.wav"), 1, 30000, 44100, [](int, int n) { return 0.2f * std::sin(0.03f * n); }));
    ASSERT_TRUE(p.loadSample(0, f.temp.file("a.wav"), true));
    ASSERT_TRUE(p.loadSample(1, f.temp.file("b.wav"), true));
    p.setParam(1, "poly", 3);   // layer 2 steals from itself, layer 1 fills the pool

    // Every kind of event the engine handles, many notes (the pool overflows and steals), and a
    // SysEx message that the engine must not copy.
    juce::AudioBuffer<float> buffer(2, blockSize);
    // All MIDI buffers are filled here, outside the watch, so their own allocations are not
    // counted.
    std::vector<juce::MidiBuffer> blocks(120);
    int noteOns = 0;   // every note lies in both layers' zones
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xf7 };
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        auto& midi = blocks[b];
        const int i = static_cast<int>(b);
        // Channel cycles 1 to 3, note 30 to 89; e.g. i = 7 gives channel 2, note 79, at sample 259
        // % 256 = 3.
        midi.addEvent(Message::noteOn(1 + i % 3, 30 + (i * 7) % 60, 0.8f), (i * 37) % blockSize);
        midi.addEvent(Message::noteOn(2, 40 + i % 50, 0.5f), 200);
        noteOns += 2;
        midi.addEvent(Message::noteOff(1 + (i + 1) % 3, 30 + (i * 5) % 60), 100);
        // Sustain pedal held for ten blocks, then released for ten.
        midi.addEvent(Message::controllerEvent(1, 64, i % 20 < 10 ? 127 : 0), 50);
        midi.addEvent(Message::controllerEvent(2, 1, i % 128), 10);
        midi.addEvent(Message::pitchWheel(1, (i * 300) % 16384), 20);
        midi.addEvent(sysex, sizeof(sysex), 30);
        if (b % 40 == 39)
            midi.addEvent(Message::allNotesOff(2), blockSize - 1);
        if (b % 50 == 49)
            midi.addEvent(Message::allSoundOff(1), blockSize);
    }

    // Addresses as char pointers, so the keyboard state can be checked as a byte range.
    const auto* sampleLock = reinterpret_cast<const char*>(&KestruneProcessorTestAccess::sampleLock(p));
    const auto* keyboard = reinterpret_cast<const char*>(&p.keyboardState);
    {
        Watch watch;
        for (auto& midi : blocks)
            p.processBlock(buffer, midi);
    }

    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    // Past maxLocks only the first locks were recorded, and the loop below would miss the rest.
    ASSERT_LT(lockCount.load(), maxLocks);

    int sampleLocks = 0;
    for (int i = 0; i < lockCount.load(); ++i)
    {
        const auto* address = static_cast<const char*>(lockedMutexes[i]);
        if (address == sampleLock)
            ++sampleLocks;
        else
            EXPECT_TRUE(address >= keyboard && address < keyboard + sizeof(juce::MidiKeyboardState))
                << "a lock that is neither sampleLock nor the keyboard state's";
    }
    // Twice as many sampleLock acquisitions as note-ons: 120 blocks × 2 notes = 240 note-ons, so
    // 480.
    EXPECT_EQ(sampleLocks, noteOns * 2);
    // Voices still sounding show that the blocks rendered notes and not only silence.
    EXPECT_GT(soundingVoices(p), 0);
}
} // namespace

namespace
{
TEST(RealTime, LongRenderWithEveryRenderingFeatureNeitherAllocatesNorFrees)
{
    ProcessorFixture f;
    auto& p = *f.processor;
    constexpr int blockSize = 128;
    p.prepareToPlay(44100.0, blockSize);

    ASSERT_TRUE(writeAudioFile(f.temp.file("a.wav"), 2, 44100, 48000, [](int c, int n) { return 0.3f * std::sin(0.02f * n + c); }));
    ASSERT_TRUE(writeAudioFile(f.temp.file("b.wav"), 1, 20000, 22050, [](int, int n) { return 0.3f * std::sin(0.07f * n); }));
    ASSERT_TRUE(p.loadSample(0, f.temp.file("a.wav"), true));
    ASSERT_TRUE(p.loadSample(1, f.temp.file("b.wav"), true));
    // The same settings go to both layers; layer 2 then gets loopmode and reverse on top.
    const std::pair<const char*, float> settings[] = {
        { "loop", 1 }, { "start", 0.3f }, { "end", 0.35f }, { "crossfade", 15 }, { "exitloop", 1 },
        { "filter", 2 }, { "cutoff", 2000 }, { "reso", 0.8f }, { "filterdepth", -3 }, { "pitchdepth", 5 },
        { "plfodepth", 1 }, { "flfodepth", 2 }, { "alfodepth", 0.5f }, { "release", 0.05f }, { "poly", 5 },
    };
    for (int layer = 0; layer < 2; ++layer)
        for (const auto& [name, value] : settings)
            p.setParam(layer, name, value);
    p.setParam(1, "loopmode", 1);
    p.setParam(1, "reverse", 1);
    p.setHighQuality(true);

    // Notes that overrun both layers' polyphony (steals), releases that leave the loops, wheel
    // moves, and a playback-quality switch half-way through.
    juce::AudioBuffer<float> buffer(2, blockSize);
    std::vector<juce::MidiBuffer> blocks(600);
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const int i = static_cast<int>(b);
        auto& midi = blocks[b];
        if (i % 3 == 0)
            midi.addEvent(Message::noteOn(1, 40 + (i * 7) % 40, 0.9f), (i * 13) % blockSize);
        // Releases the note started two blocks earlier, which exists only when i − 2 is a multiple
        // of 3: i = 2 releases note 40 from block 0, while i = 7 names note 75 from block 5, which
        // played none.
        if (i % 5 == 2)
            midi.addEvent(Message::noteOff(1, 40 + ((i - 2) * 7) % 40), 60);
        midi.addEvent(Message::pitchWheel(1, (i * 911) % 16384), 90);
        midi.addEvent(Message::controllerEvent(1, 1, i % 128), 100);
    }

    long totalAllocations = 0;
    long totalFrees = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        // The quality switch happens before that block's Watch exists, so only the rendering after
        // the switch is checked, not the switch itself.
        if (b == blocks.size() / 2)
            p.setHighQuality(false);
        // A Watch per block resets the counters each time, so they are added into the totals after
        // every block.
        Watch watch;
        p.processBlock(buffer, blocks[b]);
        totalAllocations += allocations.load();
        totalFrees += frees.load();
    }
    EXPECT_EQ(totalAllocations, 0);
    EXPECT_EQ(totalFrees, 0);
    EXPECT_GT(soundingVoices(p), 0);
}
} // namespace
