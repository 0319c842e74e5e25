// The renderer inside the processor: driven by MIDI through processBlock.
#include "engine/ExactlyEqual.h"
#include "support/ProcessorAccess.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using namespace kestrune::test;
using Message = juce::MidiMessage;

// A MIDI message at an absolute sample position on the render timeline, not relative to a block.
struct Event
{
    int at;
    Message message;
};

// A processor at 48 kHz with a one-second stereo tone in layer 1 and a mono one in layer 2.
struct RenderFixture : ProcessorFixture
{
    RenderFixture()
    {
        processor->prepareToPlay(48000.0, 512);
        const auto stereo = temp.file("stereo.wav");
        const auto mono = temp.file("mono.wav");
        // The channels of the stereo tone differ by the phase offset c; the mono tone rises in
        // pitch because its frequency grows with n.
        writeAudioFile(stereo, 2, 48000, 44100.0,
                       [](int c, int n) { return 0.4f * std::sin(0.021f * n + c) + 0.2f * std::sin(0.37f * n); });
        writeAudioFile(mono, 1, 30000, 48000.0, [](int, int n) { return 0.5f * std::sin(0.05f * n * (1.0f + n * 1e-5f)); });
        processor->loadSample(0, stereo, true);
        processor->loadSample(1, mono, true);
    }

    // Renders the timeline in blocks of blockSize; events go into the block that holds them.
    std::vector<float> render(const std::vector<Event>& events, int length, int blockSize)
    {
        // Interleaved output: timeline sample i is at out[2i] (left) and out[2i+1] (right).
        std::vector<float> out;
        juce::AudioBuffer<float> buffer(2, blockSize);
        // The last block can be short: 12288 samples in blocks of 2000 gives six full blocks and a
        // final 288.
        for (int start = 0; start < length; start += blockSize)
        {
            const int n = std::min(blockSize, length - start);
            // The buffer shrinks to n only for that short final block.
            buffer.setSize(2, n, false, false, true);
            juce::MidiBuffer midi;
            // Each block gets the events in [start, start + n), with positions made relative to
            // the block.
            for (const auto& e : events)
                if (e.at >= start && e.at < start + n)
                    midi.addEvent(e.message, e.at - start);
            processor->processBlock(buffer, midi);
            for (int i = 0; i < n; ++i)
            {
                out.push_back(buffer.getSample(0, i));
                out.push_back(buffer.getSample(1, i));
            }
        }
        return out;
    }

    // Gives both layers the same bare-name value, at layer indexes 0 and 1.
    void set(std::initializer_list<std::pair<const char*, float>> values)
    {
        for (int layer = 0; layer < 2; ++layer)
            for (const auto& [name, value] : values)
                processor->setParam(layer, name, value);
    }
};

// Exact equality of whole vectors: with one sample per block every event starts a block, so that
// rendering is the reference the larger block sizes must match.
TEST(RenderInProcessor, OutputDoesNotDependOnTheBlockSize)
{
    const std::vector<Event> events = {
        { 0, Message::noteOn(1, 60, 0.8f) },      { 100, Message::noteOn(1, 67, 0.5f) },
        { 700, Message::controllerEvent(1, 1, 90) }, { 1500, Message::pitchWheel(1, 12000) },
        { 3000, Message::noteOn(2, 48, 1.0f) },   { 4100, Message::noteOff(1, 60) },
        { 5000, Message::controllerEvent(2, 64, 127) }, { 5200, Message::noteOff(2, 48) },
        { 6500, Message::noteOn(1, 72, 0.3f) },   { 7300, Message::controllerEvent(2, 64, 0) },
        { 9000, Message::noteOff(1, 67) },        { 9001, Message::noteOff(1, 72) },
    };
    const auto renderWith = [&](int blockSize) {
        RenderFixture f;
        f.set({ { "loop", 1 }, { "start", 0.2f }, { "end", 0.25f }, { "crossfade", 20 }, { "loopmode", 1 },
                { "exitloop", 1 }, { "filter", 1 }, { "cutoff", 3000 }, { "reso", 0.7f }, { "filterdepth", 2 },
                { "plfodepth", 0.5f }, { "plforate", 6 }, { "flfodepth", 1 }, { "alfodepth", 0.4f },
                { "pitchdepth", 3 }, { "release", 0.05f }, { "pan", -0.3f } });
        f.processor->setHighQuality(true);
        return f.render(events, 512 * 24, blockSize);
    };
    const auto single = renderWith(1);
    // At least 10000 of the 24576 interleaved values must be non-zero, so the comparison is not
    // between silences.
    EXPECT_GT(std::count_if(single.begin(), single.end(), [](float v) { return ! kestrune::exactlyEqual(v, 0.0f); }), 10000);
    EXPECT_EQ(renderWith(64), single);
    EXPECT_EQ(renderWith(512), single);
    EXPECT_EQ(renderWith(2000), single);   // longer than the stretches render works in
}

TEST(RenderInProcessor, ManyEventsInOneBlockSoundAsWhenEachHasABlockOfItsOwn)
{
    // Bursts of notes inside single blocks, with voices that end on the way (short one-shot plays,
    // quick releases), steals of small polyphonies, held and looping voices, reversed layers, and
    // wheels and pedal among them: as rendered one sample per block, where every event meets
    // voices rendered up to it.
    struct Config
    {
        std::initializer_list<std::pair<const char*, float>> values;
        bool highQuality;
    };
    const Config configs[] = {
        { { { "loop", 0 }, { "playend", 0.012f }, { "poly", 5 }, { "release", 0.002f } }, true },
        { { { "loop", 0 }, { "reverse", 1 }, { "playstart", 0.3f }, { "playend", 0.31f }, { "pitchdepth", 12 },
            { "plfodepth", 2 }, { "plforate", 30 } }, false },
        { { { "loop", 1 }, { "start", 0.5f }, { "end", 0.51f }, { "crossfade", 3 }, { "loopmode", 1 },
            { "poly", 3 }, { "exitloop", 1 }, { "release", 0.003f } }, true },
        { { { "loop", 1 }, { "playstart", 0.6f }, { "start", 0.1f }, { "end", 0.2f }, { "loopmode", 2 },
            { "filter", 1 }, { "cutoff", 800 }, { "flfodepth", 1 }, { "alfodepth", 0.5f } }, true },
        { { { "loop", 0 }, { "reverse", 1 }, { "playend", 0.02f }, { "poly", 8 }, { "tune", -7 } }, true },
    };

    // A fixed seed makes the same event list on every run; the list is built once per config and
    // shared by all block sizes.
    std::mt19937 random(5);
    for (const auto& config : configs)
    {
        SCOPED_TRACE(static_cast<int>(&config - configs));
        std::vector<Event> events;
        for (int burst = 0; burst < 12; ++burst)
        {
            // A burst starts every 1500 samples plus up to 299 of jitter and holds 4 to 33 notes
            // spread over 700 samples; about a third of them get a note-off up to 399 samples
            // later.
            const int at = 1500 * burst + static_cast<int>(random() % 300);
            const int notes = 4 + static_cast<int>(random() % 30);
            for (int k = 0; k < notes; ++k)
            {
                const int when = at + static_cast<int>(random() % 700);
                const int note = 36 + static_cast<int>(random() % 60);
                const int channel = 1 + static_cast<int>(random() % 2);
                // The velocity cycles with k: k = 7 gives 0.2 + 0.7 = 0.9.
                events.push_back({ when, Message::noteOn(channel, note, 0.2f + 0.1f * static_cast<float>(k % 8)) });
                if (random() % 3 == 0)
                    events.push_back({ when + static_cast<int>(random() % 400), Message::noteOff(channel, note) });
            }
            // burst % 4 picks the extra: 1 moves the pitch wheel on channel 1, 2 presses the pedal
            // on channel 2, 3 releases it, and 0 adds nothing.
            if (burst % 4 == 1)
                events.push_back({ at + 200, Message::pitchWheel(1, static_cast<int>(random() % 16384)) });
            if (burst % 4 == 2)
                events.push_back({ at + 100, Message::controllerEvent(2, 64, 127) });
            if (burst % 4 == 3)
                events.push_back({ at + 50, Message::controllerEvent(2, 64, 0) });
        }
        // The stable sort keeps events on the same sample in the order they were made, so each
        // block size hands them to processBlock in the same order.
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });

        const auto renderWith = [&](int blockSize) {
            RenderFixture f;
            f.set(config.values);
            f.processor->setHighQuality(config.highQuality);
            // 20000 samples covers the last events: at most 16500 + 299 + 699 + 399 = 17897, which
            // leaves a tail after them.
            return f.render(events, 1500 * 12 + 2000, blockSize);
        };
        const auto single = renderWith(1);
        EXPECT_GT(std::count_if(single.begin(), single.end(), [](float v) { return ! kestrune::exactlyEqual(v, 0.0f); }),
                  5000);
        EXPECT_EQ(renderWith(256), single);
        EXPECT_EQ(renderWith(4096), single);
    }
}

TEST(RenderInProcessor, PitchWheelBendsSoundingVoicesAtOnce)
{
    RenderFixture f;
    // keylo is 127 on both layers, then 0 on layer index 0, so note 60 sounds only there, on the
    // stereo 44100 Hz sample, and voices[0] is that voice.
    f.set({ { "keylo", 127 } });
    f.processor->setParam(0, "keylo", 0);
    f.render({ { 0, Message::noteOn(3, 60, 0.8f) } }, 512, 512);
    const auto& voice = Access::voices(*f.processor)[0];
    ASSERT_NE(voice.sample, nullptr);
    const double before = voice.position;

    // fully up on the voice's channel: two semitones faster from the event on
    f.render({ { 0, Message::pitchWheel(3, 16383) } }, 100, 100);
    // Before the bend the voice moves 44100 / 48000 = 0.91875 frames per output sample. The wheel
    // at 16383 is 8191/8192 of the full bend of 2 semitones, a factor of about 1.1225, so 100
    // samples move it about 103.13 frames.
    const double increment = 44100.0 / 48000.0;
    EXPECT_NEAR(voice.position - before, 100 * increment * std::exp2(2.0 * 8191.0 / 8192.0 / 12.0), 1e-6);

    // another channel's wheel leaves it alone
    const double middle = voice.position;
    // A full-down wheel on channel 4 leaves the channel 3 voice at the same bent speed.
    f.render({ { 0, Message::pitchWheel(4, 0) } }, 100, 100);
    EXPECT_NEAR(voice.position - middle, 100 * increment * std::exp2(2.0 * 8191.0 / 8192.0 / 12.0), 1e-6);
}

// Every output sample is a finite number, and not a denormal; returns how many are not 0.
long expectClean(const std::vector<float>& out)
{
    long bad = 0;
    long sounding = 0;
    for (float v : out)
    {
        // NaN, infinities and subnormals all count as bad.
        bad += ! std::isfinite(v) || std::fpclassify(v) == FP_SUBNORMAL ? 1 : 0;
        sounding += kestrune::exactlyEqual(v, 0.0f) ? 0 : 1;
    }
    EXPECT_EQ(bad, 0);
    return sounding;
}

TEST(RenderInProcessor, ExtremeSettingsGiveFiniteOutput)
{
    // Every per-layer parameter at its minimum, at its maximum, or at one of them at random;
    // notes across the keyboard at both velocity extremes, cutoff swept from 20 Hz to 20 kHz and
    // the pitch envelope 48 semitones up.
    std::mt19937 random(17);
    long sounding = 0;
    for (int config = 0; config < 6; ++config)
    {
        SCOPED_TRACE(config);
        RenderFixture f;
        for (auto* parameter : f.processor->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            if (ranged == nullptr || ranged->paramID == "playbackQuality")
                continue;
            // Config 0 puts every parameter at its minimum and config 1 every one at its maximum;
            // from config 2 on, each parameter picks an end at random from seed 17.
            const bool high = config == 0 ? false : config == 1 ? true : (random() % 2 == 1);
            // Normalised 0 and 1 are the ends of each range; playbackQuality is left out here and
            // set through setHighQuality below, high quality on even configs.
            ranged->setValueNotifyingHost(high ? 1.0f : 0.0f);
        }
        // From config 2 on, these settings open the full key and velocity ranges, unmute the
        // layers and raise the level.
        if (config >= 2)
            f.set({ { "keylo", 0 }, { "keyhi", 127 }, { "vello", 1 }, { "velhi", 127 }, { "mute", 0 }, { "level", 1 },
                    { "pitchdepth", 48 }, { "pitchsustain", 1 }, { "poly", 32 } });
        f.processor->setHighQuality(config % 2 == 0);

        std::vector<Event> events;
        for (int i = 0; i < 12; ++i)
        {
            // Notes cycle through 0, 127 and 64 with velocity 1 or 127 and end 3000 samples later;
            // the last note-off, at 10700, falls well inside the 96 × 512 samples.
            const int note = i % 3 == 0 ? 0 : i % 3 == 1 ? 127 : 64;
            events.push_back({ i * 700, Message::noteOn(1, note, static_cast<juce::uint8>(i % 2 == 0 ? 1 : 127)) });
            events.push_back({ i * 700 + 3000, Message::noteOff(1, note) });
        }
        const int blocks = 96;
        for (int b = 0; b < blocks; ++b)
        {
            // The cutoff runs 20 × 1000^(k/31) for k = b % 32: k = 0 gives 20 Hz and k = 31 gives
            // 20 kHz, so the 96 blocks sweep it three times.
            f.set({ { "cutoff", 20.0f * std::pow(1000.0f, static_cast<float>(b % 32) / 31.0f) } });
            std::vector<Event> here;
            for (const auto& e : events)
                if (e.at >= b * 512 && e.at < (b + 1) * 512)
                    here.push_back({ e.at - b * 512, e.message });
            sounding += expectClean(f.render(here, 512, 512));
        }
    }
    EXPECT_GT(sounding, 20000);
}
} // namespace
