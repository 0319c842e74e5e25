// How the renderer drives a back-end: block framing, event offsets, parameter changes, length.
#include "tools/render/BlockRenderer.h"

#include "engine/ExactlyEqual.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using namespace kestrune::render;

// Records what a host would have handed to a plug-in, and plays a chosen signal.
class RecordingBackend final : public RenderBackend
{
public:
    // One parameter change as the backend saw it: the backend's running sample position when it
    // was set, which is the start of the block it precedes; the handle; and the normalised value.
    // Equality compares the float with exactlyEqual, so values must match bit for bit.
    struct Change
    {
        juce::int64 blockStart;
        int handle;
        float value;
        bool operator==(const Change& o) const { return blockStart == o.blockStart && handle == o.handle && kestrune::exactlyEqual(value, o.value); }
    };

    // The default signal is silence, so tests that only check framing and events need not give
    // one.
    explicit RecordingBackend(std::function<float(juce::int64)> s = [](juce::int64) { return 0.0f; }) : signal(std::move(s)) {}

    // Every name resolves to handle 0; the tests here put handles into RenderPlan::changes
    // directly.
    int findParameter(const juce::String&, const juce::String&) override { return 0; }
    void setParameter(int handle, const ParameterValue& value) override
    {
        // Stamped with `position`, the number of samples processed so far. A change made before
        // the third 1024-sample block therefore records 2048.
        changes.push_back({ position, handle, value.normalised });
    }
    void prepare(double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
    }
    void release() override { released = true; }

    void process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // Each event is kept twice: as its offset inside the block and as an absolute sample. For
        // example, offset 1 in the block starting at 512 gives 513.
        blockSizes.push_back(buffer.getNumSamples());
        for (const auto event : midi)
        {
            offsets.push_back(event.samplePosition);
            eventSamples.push_back(position + event.samplePosition);
        }
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample(c, n, signal(position + n));
        // Advanced only after the block is recorded, so both events and changes are measured from
        // this block's start.
        position += buffer.getNumSamples();
    }

    std::function<float(juce::int64)> signal;
    std::vector<int> blockSizes, offsets;
    std::vector<juce::int64> eventSamples;
    std::vector<Change> changes;
    juce::int64 position = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    bool released = false;
};

// Every event is the same note-on. lastEventSample takes the last listed value, so the list must
// be in ascending order. The MIDI length is the later of the track end and that event.
RenderPlan planWithEvents(std::initializer_list<juce::int64> samples, juce::int64 lastTrackEnd = 0)
{
    RenderPlan plan;
    for (auto s : samples)
        plan.midi.events.push_back({ s, juce::MidiMessage::noteOn(1, 60, 0.5f) });
    if (samples.size() > 0)
        plan.midi.lastEventSample = *std::prev(samples.end());
    plan.midi.lengthSamples = std::max(lastTrackEnd, plan.midi.lastEventSample);
    return plan;
}

// Renders and returns the sizes the sink was given.
std::vector<int> render(RenderBackend& backend, const RenderPlan& plan)
{
    std::vector<int> written;
    renderBlocks(backend, plan, [&](const juce::AudioBuffer<float>&, int n) { written.push_back(n); });
    return written;
}

juce::int64 total(const std::vector<int>& sizes)
{
    juce::int64 sum = 0;
    for (int n : sizes)
        sum += n;
    return sum;
}

TEST(BlockRenderer, EventsLandOnTheirSampleInTheBlockThatHoldsThem)
{
    // With the default 512-sample blocks, 2047 falls in the fourth block, which starts at 1536, at
    // offset 511.
    auto plan = planWithEvents({ 0, 1, 511, 512, 513, 1023, 1024, 2047 });
    plan.lengthSamples = 2048;
    RecordingBackend backend;
    render(backend, plan);

    EXPECT_EQ(backend.eventSamples, (std::vector<juce::int64> { 0, 1, 511, 512, 513, 1023, 1024, 2047 }));
    EXPECT_EQ(backend.offsets, (std::vector<int> { 0, 1, 511, 0, 1, 511, 0, 511 }));
    EXPECT_EQ(backend.blockSizes, (std::vector<int> { 512, 512, 512, 512 }));
    // Neither the rate nor the block size is set in the plan, so these are the renderer's
    // defaults.
    EXPECT_EQ(backend.preparedRate, 48000.0);
    EXPECT_EQ(backend.preparedBlock, 512);
    EXPECT_TRUE(backend.released);
}

TEST(BlockRenderer, ParameterChangesComeBeforeTheirBlockInGivenOrder)
{
    auto plan = planWithEvents({});
    plan.lengthSamples = 4096;
    plan.blockSize = 1024;
    // The change at 8192 lies past the 4096-sample length and is never delivered.
    plan.changes = { { 0, 1, { 0.0, 0.25f } }, { 2048, 2, { 0.0, 0.5f } }, { 2048, 3, { 0.0, 0.75f } }, { 8192, 4, { 0.0, 1.0f } } };
    RecordingBackend backend;
    render(backend, plan);

    using Change = RecordingBackend::Change;
    EXPECT_EQ(backend.changes, (std::vector<Change> { { 0, 1, 0.25f }, { 2048, 2, 0.5f }, { 2048, 3, 0.75f } }));
}

TEST(BlockRenderer, AFixedLengthIsExactWhileEveryBlockIsWhole)
{
    auto plan = planWithEvents({ 100, 5000 });   // the event past the end is never delivered
    plan.lengthSamples = 1000;
    RecordingBackend backend;
    const auto written = render(backend, plan);

    // The backend always processes whole 512-sample blocks, but the sink is given only the samples
    // still wanted: 1000 − 512 = 488.
    EXPECT_EQ(written, (std::vector<int> { 512, 488 }));
    EXPECT_EQ(backend.blockSizes, (std::vector<int> { 512, 512 }));
    EXPECT_EQ(backend.eventSamples, (std::vector<juce::int64> { 100 }));
}

struct LengthCase
{
    const char* name;
    std::vector<juce::int64> events;
    juce::int64 midiLength;
    juce::int64 audibleUntil;   // the signal is 0.5 before this sample and 0 from it on
    juce::int64 expected;
};

class DefaultLength : public testing::TestWithParam<LengthCase>
{
};

TEST_P(DefaultLength, EndsAfterHalfASecondOfSilenceOrAtTheCap)
{
    const auto& c = GetParam();
    RenderPlan plan;
    for (auto s : c.events)
        plan.midi.events.push_back({ s, juce::MidiMessage::noteOn(1, 60, 0.5f) });
    // -1 marks no events, so the half second of silence counts from sample 0.
    plan.midi.lastEventSample = c.events.empty() ? -1 : c.events.back();
    plan.midi.lengthSamples = c.midiLength;

    const auto until = c.audibleUntil;
    RecordingBackend backend([until](juce::int64 n) { return n < until ? 0.5f : 0.0f; });
    const auto written = render(backend, plan);
    EXPECT_EQ(total(written), c.expected);
    // Blocks stay whole even when the length is capped. For example, 1488000 samples is 2906.25
    // blocks, so the last block is written only in part.
    for (size_t i = 0; i < backend.blockSizes.size(); ++i)
        EXPECT_EQ(backend.blockSizes[i], 512);
}

// 0.5 s is 24000 samples at 48 kHz; blocks of 512.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultLength,
    testing::Values(
        // Sound until 30000: the first block end at or after 54000 is 54272.
        LengthCase { "SoundOutlastsTheEvents", { 0, 10000 }, 10000, 30000, 54272 },
        // Silence counts from the last event: 100000 + 1 + 24000 -> 124416.
        LengthCase { "EventsOutlastTheSound", { 0, 100000 }, 100000, 0, 124416 },
        // Without MIDI: half a second of silence, in whole blocks.
        LengthCase { "NoMidi", {}, 0, 0, 24064 },
        // Never silent: the MIDI length plus 30 s, exactly.
        LengthCase { "CappedThirtySecondsAfterTheMidi", { 0 }, 48000, std::numeric_limits<juce::int64>::max(), 48000 + 30 * 48000 }),
    [](const testing::TestParamInfo<LengthCase>& param) { return std::string(param.param.name); });
} // namespace
