#include "tools/demo/DemoMaterial.h"

#include "tools/AudioWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace kestrune::demo
{
namespace
{
constexpr int fundamentalHz = 220;
constexpr int partials = 24;
// The right channel's chorus partner sits below the fundamental, the left one's above it.
constexpr int detuneHz[2] = { 1, -1 };

// Attack, settle to the sustain level, hold through the loop, fade out after it.
double envelope(int frame)
{
    const double t = static_cast<double>(frame) / toneSampleRate;
    constexpr double attack = 0.06, settle = 0.4, sustain = 0.8;
    constexpr double fadeStart = static_cast<double>(toneLoopEnd) / toneSampleRate;
    constexpr double fadeEnd = static_cast<double>(toneFrames) / toneSampleRate;
    if (t < attack)
        return std::pow(std::sin(juce::MathConstants<double>::halfPi * t / attack), 2.0);
    if (t < settle)
        return sustain + (1.0 - sustain) * 0.5 * (1.0 + std::cos(juce::MathConstants<double>::pi * (t - attack) / (settle - attack)));
    if (t < fadeStart)
        return sustain;
    return sustain * 0.5 * (1.0 + std::cos(juce::MathConstants<double>::pi * (t - fadeStart) / (fadeEnd - fadeStart)));
}

// sin(2 pi f n / rate + phase) with the phase index reduced exactly, so that frame n and frame
// n + rate give the same value for every whole-number frequency f.
double partial(int frequency, int frame, double phase)
{
    const auto index = (static_cast<juce::int64>(frequency) * frame) % toneSampleRate;
    return std::sin(juce::MathConstants<double>::twoPi * static_cast<double>(index) / toneSampleRate + phase);
}

// Writes through a temporary file next to the target, then moves it over the target.
bool replaceWith(const juce::File& target, const std::function<bool(const juce::File&)>& write)
{
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    return write(temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
}
} // namespace

juce::AudioBuffer<float> synthesiseTone()
{
    juce::Random random(5701);   // fixed phases: the demo is the same on every machine
    double phases[partials][2];
    double amplitudes[partials];
    for (int h = 0; h < partials; ++h)
    {
        const int harmonic = h + 1;
        // A soft, reedy spectrum: odd harmonics a little stronger, falling with height.
        amplitudes[h] = (harmonic % 2 == 1 ? 1.0 : 0.6) / std::pow(static_cast<double>(harmonic), 1.4);
        phases[h][0] = random.nextDouble() * juce::MathConstants<double>::twoPi;
        phases[h][1] = random.nextDouble() * juce::MathConstants<double>::twoPi;
    }

    std::vector<double> raw[2] { std::vector<double>(toneFrames), std::vector<double>(toneFrames) };
    double peak = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < toneFrames; ++n)
        {
            double value = 0.0;
            for (int h = 0; h < partials; ++h)
            {
                const int harmonic = h + 1;
                value += amplitudes[h] * (partial(harmonic * fundamentalHz, n, phases[h][0])
                                          + 0.5 * partial(harmonic * (fundamentalHz + detuneHz[channel]), n, phases[h][1]));
            }
            raw[channel][static_cast<size_t>(n)] = value * envelope(n);
            peak = std::max(peak, std::abs(raw[channel][static_cast<size_t>(n)]));
        }

    juce::AudioBuffer<float> tone(2, toneFrames);
    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < toneFrames; ++n)
            tone.setSample(channel, n, static_cast<float>(0.5 * raw[channel][static_cast<size_t>(n)] / peak));
    return tone;
}

juce::MidiFile composePhrase()
{
    constexpr int quarter = 480;
    constexpr int bar = 4 * quarter;

    juce::MidiMessageSequence conductor;
    conductor.addEvent(juce::MidiMessage::textMetaEvent(3, "Kestrune demo"), 0);
    conductor.addEvent(juce::MidiMessage::timeSignatureMetaEvent(4, 4), 0);
    conductor.addEvent(juce::MidiMessage::tempoMetaEvent(625000), 0);   // 96 beats per minute

    juce::MidiMessageSequence chords;
    const auto note = [](juce::MidiMessageSequence& track, int channel, int key, float velocity, int on, int length) {
        track.addEvent(juce::MidiMessage::noteOn(channel, key, velocity), on);
        track.addEvent(juce::MidiMessage::noteOff(channel, key), on + length);
    };
    const auto pedal = [&chords](bool down, int at) {
        chords.addEvent(juce::MidiMessage::controllerEvent(1, 64, down ? 127 : 0), at);
    };

    // A minor, F, C, E, A minor: the chord tones are struck, the pedal holds them through the bar
    // and is changed just after each new chord.
    const int progression[5][4] = { { 45, 57, 60, 64 }, { 41, 57, 60, 65 }, { 48, 55, 60, 64 },
                                    { 40, 56, 59, 64 }, { 45, 57, 60, 64 } };
    for (int b = 0; b < 5; ++b)
    {
        const int start = b * bar;
        for (int k = 0; k < 4; ++k)
            note(chords, 1, progression[b][k], k == 0 ? 0.8f : 0.6f, start + 8 * k, quarter + quarter / 2);
        pedal(false, start + 20);   // 0 on the first bar: harmless
        pedal(true, start + 60);
    }
    pedal(false, 5 * bar + 3 * quarter);

    // The melody on its own channel, so that its bends leave the chords alone.
    juce::MidiMessageSequence melody;
    const int line[][3] = { { 72, 2, 1 }, { 71, 3, 1 }, { 69, 4, 2 }, { 65, 6, 2 }, { 67, 8, 1 },
                            { 72, 9, 2 }, { 71, 11, 1 }, { 68, 12, 2 }, { 71, 14, 2 }, { 69, 16, 4 } };
    for (const auto& n : line)
        note(melody, 2, n[0], 0.7f, n[1] * quarter, n[2] * quarter - 30);

    // A whole-tone bend up into the last note of bar 4 and back, as a player's wheel would move.
    const int bendStart = 14 * quarter;
    for (int step = 0; step <= 16; ++step)
    {
        const double shape = 0.5 - 0.5 * std::cos(juce::MathConstants<double>::pi * step / 16.0);
        const int up = 8192 + static_cast<int>(std::lround(8191.0 * shape));
        melody.addEvent(juce::MidiMessage::pitchWheel(2, up), bendStart + step * 15);
        melody.addEvent(juce::MidiMessage::pitchWheel(2, 8192 + 16383 - up), bendStart + quarter + step * 30);
    }
    melody.updateMatchedPairs();
    chords.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(quarter);
    file.addTrack(conductor);
    file.addTrack(chords);
    file.addTrack(melody);
    return file;
}

bool writeTone(const juce::File& wavFile)
{
    const auto tone = synthesiseTone();
    juce::StringPairArray metadata;
    metadata.set("MidiUnityNote", juce::String(toneRootKey));
    metadata.set("SamplePeriod", juce::String(1000000000 / toneSampleRate));
    metadata.set("NumSampleLoops", "1");
    metadata.set("Loop0Identifier", "0");
    metadata.set("Loop0Type", "0");   // forward
    metadata.set("Loop0Start", juce::String(toneLoopStart));
    metadata.set("Loop0End", juce::String(toneLoopEnd - 1));   // the sampler chunk's end is inclusive

    return replaceWith(wavFile, [&](const juce::File& file) {
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        if (stream->failedToOpen())
            return false;
        juce::WavAudioFormat wav;
        auto writer = createAudioWriter(wav, std::move(stream), toneSampleRate, 2, 24, metadata);
        if (writer == nullptr)
            return false;
        const bool written = writer->writeFromAudioSampleBuffer(tone, 0, toneFrames);
        writer.reset();     // writes the header and closes the file
        return written && file.getSize() > static_cast<juce::int64>(toneFrames) * 2 * 3;
    });
}

bool writePhrase(const juce::File& midiFile)
{
    const auto phrase = composePhrase();
    return replaceWith(midiFile, [&](const juce::File& file) {
        juce::FileOutputStream stream(file);
        if (stream.failedToOpen() || ! phrase.writeTo(stream, 1))
            return false;
        stream.flush();
        return stream.getStatus().wasOk();
    });
}
} // namespace kestrune::demo
