// The project's own demo material: a looped tone and a phrase that exercises the instrument.
#include "support/Fixtures.h"
#include "tools/demo/DemoMaterial.h"
#include "tools/render/MidiSchedule.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <set>

namespace
{
using namespace kestrune::demo;

TEST(DemoMaterial, TheToneCarriesItsLoopAndRootKeyAndLoopsWithoutASeam)
{
    kestrune::test::TempFolder temp;
    const auto file = temp.file("tone.wav");
    ASSERT_TRUE(writeTone(file));

    juce::WavAudioFormat wav;
    // With true, the reader deletes the file stream itself if it cannot open it; once opened, the
    // reader owns the stream, so nothing else frees it.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(file), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, toneSampleRate);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->lengthInSamples, toneFrames);
    const auto& metadata = reader->metadataValues;
    EXPECT_EQ(metadata["MidiUnityNote"], juce::String(toneRootKey));
    EXPECT_EQ(metadata["NumSampleLoops"], "1");
    EXPECT_EQ(metadata["Loop0Type"], "0");
    EXPECT_EQ(metadata["Loop0Start"], juce::String(toneLoopStart));
    // The file's loop end is one below toneLoopEnd, so toneLoopEnd counts as the first sample past
    // the loop rather than its last one.
    EXPECT_EQ(metadata["Loop0End"], juce::String(toneLoopEnd - 1));

    juce::AudioBuffer<float> audio(2, toneFrames);
    ASSERT_TRUE(reader->read(&audio, 0, toneFrames, 0, true, true));
    // The steady part repeats every second, sample for sample (after 24-bit rounding): playing on
    // from the loop's end is the same as jumping back to its start.
    for (int c = 0; c < 2; ++c)
        for (int n = toneLoopEnd - toneSampleRate - 4000; n < toneLoopStart; ++n)
            ASSERT_EQ(audio.getSample(c, n), audio.getSample(c, n + toneSampleRate)) << c << " " << n;
    // The peak is 0.5 within 1e-4, a tolerance that leaves room for the 24-bit rounding of the
    // stored samples.
    EXPECT_NEAR(audio.getMagnitude(0, toneFrames), 0.5f, 1e-4f);
    // Left minus right goes into one buffer: identical channels would leave it silent, so a peak
    // above 0.05 proves the two sides differ.
    juce::AudioBuffer<float> difference(1, toneFrames);
    difference.copyFrom(0, 0, audio, 0, 0, toneFrames);
    difference.addFrom(0, 0, audio, 1, 0, toneFrames, -1.0f);
    EXPECT_GT(difference.getMagnitude(0, toneFrames), 0.05f);                       // stereo
    EXPECT_EQ(audio.getSample(0, toneFrames - 1), 0.0f);                              // fades out
}

TEST(DemoMaterial, ThePhrasePlaysChordsWithThePedalAndABentMelody)
{
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE(composePhrase().writeTo(bytes, 1));
    // The phrase is written as a type 1 file into memory and read back by the renderer's own
    // parser at 48 kHz, so the counts below see what a render would play.
    const auto schedule = kestrune::render::parseMidiData(bytes.getData(), bytes.getDataSize(), 48000, "phrase");

    std::set<int> channels;
    int noteOns = 0, pedalDowns = 0, bends = 0;
    for (const auto& event : schedule.events)
    {
        const auto& m = event.message;
        channels.insert(m.getChannel());
        noteOns += m.isNoteOn() ? 1 : 0;
        pedalDowns += m.isSustainPedalOn() ? 1 : 0;
        // 8192 is the pitch wheel's centre, so only messages that move the pitch away from it
        // count as bends.
        bends += m.isPitchWheel() && m.getPitchWheelValue() != 8192 ? 1 : 0;
    }
    EXPECT_EQ(channels, (std::set<int> { 1, 2 }));
    // Five times four plus ten: the notes of five four-note chords and ten more.
    EXPECT_EQ(noteOns, 5 * 4 + 10);
    EXPECT_EQ(pedalDowns, 5);
    EXPECT_GT(bends, 10);
    // The last event releases the pedal, so nothing is left held when the phrase ends.
    EXPECT_TRUE(schedule.events.back().message.isSustainPedalOff());
    // 96 beats per minute, five bars and three beats: 14.375 s.
    EXPECT_EQ(schedule.lastEventSample, 690000);
}
} // namespace
