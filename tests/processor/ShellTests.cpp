/*
 * Tests the processor's host-facing parts: placeEvents, which reports where each MIDI event in a
 * block acts; the playhead word, which quantises a voice's position, crossfade, level and display
 * id into one 64-bit value; the fixed answers the processor gives a host; the bus layouts it
 * accepts; and the editor's initial size.
 */
#include "processor/BlockFraming.h"
#include "processor/PlayheadWord.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using kestrune::test::ProcessorFixture;

// Where placeEvents put each event, as a readable trace: "12@40" is the event placed at 12, acting
// at 40.
using Trace = std::vector<std::string>;

// Records each event placeEvents reports, in call order.
Trace place(const juce::MidiBuffer& midi, int numSamples)
{
    Trace trace;
    kestrune::placeEvents(midi, numSamples, [&](const juce::MidiMessageMetadata& e, int position) {
        trace.push_back(std::to_string(e.samplePosition) + "@" + std::to_string(position));
    });
    return trace;
}

// Adds note-ons at the given positions; addEvent keeps them sorted.
Trace place(std::initializer_list<int> positions, int numSamples)
{
    juce::MidiBuffer midi;
    for (int p : positions)
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), p);
    return place(midi, numSamples);
}

TEST(BlockFraming, EventsActAtTheirPositionsInBufferOrder)
{
    EXPECT_EQ(place({}, 64), Trace {});
    EXPECT_EQ(place({ 0 }, 64), (Trace { "0@0" }));
    EXPECT_EQ(place({ 10, 10 }, 64), (Trace { "10@10", "10@10" }));
    EXPECT_EQ(place({ 10, 30 }, 64), (Trace { "10@10", "30@30" }));
    EXPECT_EQ(place({ 64 }, 64), (Trace { "64@64" }));
    // An event past the block, at 500 of 64, acts at the block's end.
    EXPECT_EQ(place({ 20, 500 }, 64), (Trace { "20@20", "500@64" }));
}

TEST(BlockFraming, AnEventOutOfOrderActsWhereThePreviousDid)
{
    // MidiBuffer::addEvent keeps events sorted; a host may still hand over a buffer that is not,
    // so write the raw layout (position, size, bytes) directly.
    juce::MidiBuffer midi;
    for (const int position : { 40, 12 })
    {
        const juce::uint16 size = 3;
        const juce::uint8 bytes[] = { 0x90, 60, 100 };
        // Each raw record is a native int position, a 16-bit size and then the message bytes.
        midi.data.addArray(reinterpret_cast<const juce::uint8*>(&position), sizeof(position));
        midi.data.addArray(reinterpret_cast<const juce::uint8*>(&size), sizeof(size));
        midi.data.addArray(bytes, 3);
    }
    // The event at 12 arrives after the one at 40 and acts at 40, so acting positions never go
    // backwards.
    EXPECT_EQ(place(midi, 64), (Trace { "40@40", "12@40" }));
}

TEST(PlayheadWord, PacksEachFieldWithClampingAndTiesToEven)
{
    using kestrune::playhead::pack;
    using kestrune::playhead::quantise;

    // quantise scales by the maximum, clamps to 0..max, maps NaN to 0 and rounds ties to even.
    EXPECT_EQ(quantise(-0.5f, 4095.0f), 0u);
    EXPECT_EQ(quantise(std::nanf(""), 255.0f), 0u);
    EXPECT_EQ(quantise(1.5f, 4095.0f), 4095u);
    EXPECT_EQ(quantise(1.5f, 255.0f), 255u);
    EXPECT_EQ(quantise(0.5f, 255.0f), 128u);   // 127.5 rounds to the even 128
    EXPECT_EQ(quantise(2.5f / 255.0f, 255.0f), 2u);   // 2.5 rounds to the even 2
    EXPECT_EQ(quantise(0.5f, 4095.0f), 2048u);   // 2047.5 rounds to the even 2048

    // Position takes 12 bits at bit 0, crossfade position 12 at bit 12, mix 8 at bit 24, level 8
    // at bit 32 and the display id 24 at bit 40, filling all 64 bits.
    const auto word = pack({ 1.0f, 1.0f, 1.0f, 1.0f, 0xFFFFFFu });
    EXPECT_EQ(word, ~juce::uint64 { 0 });
    // Only the id's low 24 bits are kept.
    EXPECT_EQ(pack({ 0, 0, 0, 0, 0x1ABCDEFu }), juce::uint64 { 0xABCDEF } << 40);   // 24-bit id field
    EXPECT_EQ(pack({ 1, 0, 0, 0, 0 }), 0xFFFu);
    EXPECT_EQ(pack({ 0, 1, 0, 0, 0 }), 0xFFFu << 12);
    EXPECT_EQ(pack({ 0, 0, 1, 0, 0 }), 0xFFull << 24);
    EXPECT_EQ(pack({ 0, 0, 0, 1, 0 }), 0xFFull << 32);

    const auto fields = kestrune::playhead::unpack(pack({ 0.25f, 0.75f, 0.5f, 0.2f, 77 }));
    // A round trip is within half a quantisation step; the mix check allows 0.51 steps.
    EXPECT_NEAR(fields.position, 0.25f, 0.5f / 4095.0f);
    EXPECT_NEAR(fields.crossfadePosition, 0.75f, 0.5f / 4095.0f);
    EXPECT_NEAR(fields.crossfadeMix, 0.5f, 0.51f / 255.0f);
    EXPECT_NEAR(fields.level, 0.2f, 0.5f / 255.0f);
    EXPECT_EQ(fields.displayId, 77u);
}

TEST(ProcessorShell, HostFacingAnswers)
{
    ProcessorFixture f;
    auto& p = *f.processor;
    EXPECT_EQ(p.getName(), "Kestrune");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_EQ(p.getTailLengthSeconds(), 10.0);
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Kestrune");
    EXPECT_EQ(p.getTotalNumInputChannels(), 0);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
    EXPECT_NE(p.getPresetManager(), nullptr);
}

TEST(ProcessorShell, AcceptsOnlyAStereoMainOutput)
{
    ProcessorFixture f;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        juce::Array<Set> inputs, outputs;
        bool accepted;
    };
    // Any input set is accepted when the only output bus is stereo; a mono, 5.1 or missing output
    // is refused.
    const Case cases[] = {
        { {}, { Set::stereo() }, true },
        { { Set::mono() }, { Set::stereo() }, true },
        { { Set::create5point1() }, { Set::stereo() }, true },
        { {}, { Set::mono() }, false },
        { {}, { Set::create5point1() }, false },
        { {}, {}, false },
        { { Set::stereo() }, {}, false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ(f.processor->isBusesLayoutSupported(layout), c.accepted);
    }
}

TEST(ProcessorShell, EditorOpensAtItsDesignSize)
{
    ProcessorFixture f;
    // createEditor returns a raw pointer, which the unique_ptr deletes at scope end.
    std::unique_ptr<juce::AudioProcessorEditor> editor(f.processor->createEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 1100);
    EXPECT_EQ(editor->getHeight(), 729);
    // Tells the processor the editor is going away before the unique_ptr deletes it.
    f.processor->editorBeingDeleted(editor.get());
}
} // namespace
