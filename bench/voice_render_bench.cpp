// Voice rendering speed, in voice-samples per second on one core.
//   renderVoices/<voices>/<quality>/<filter>/<modulation>: the voice renderer alone over 256-sample
//     blocks, voices mixed as the processor mixes them; quality 0 Fast (linear), 1 High quality
//     (48-tap sinc); filter 0 off, 1 low-pass; modulation 0 the envelopes alone, 1 also the three LFOs and the pitch and filter envelope
//     depths. Every voice loops with a crossfade and plays at its own pitch around the root; timing
//     starts a second in, when the envelopes sustain.
//   processBlock64Voices/<quality>: the whole audio callback with 64 such voices (filter and
//     modulation on) at 48 kHz; core_share is the share of one core that real time needs.
//   worstBlockNoteStarts/overFullPool: 64-frame blocks at 48 kHz, high quality, filter and every LFO
//     on: a block in which 32 notes start (64 voices, both layers), spread over the block, then the
//     next three blocks; all sound off between repetitions. overFullPool:1 plays 64 other voices
//     first, so that every start takes a sounding voice over. worst_share is the slowest of these
//     blocks over every repetition, in CPU time of the thread, as a share of the block's 1.33 ms
//     (goal under 0.1); worst_us that time, worst_event_share the same over the blocks in which
//     the notes start alone, event_mean_us their mean, after_mean_us that of the three after them.
//   worstBlockNoteEnds: the same with the 64 voices held, and the block in which their 32 notes
//     end.
//   linearGainPan/<voices>: the floor for comparison on a busy machine: a loop doing only a linear
//     read, a gain and a pan per voice-sample.
#include "bench/BenchmarkMain.h"
#include "processor/KestruneProcessor.h"
#include "engine/SincResampler.h"
#include "engine/VoiceRenderer.h"
#include "support/Fixtures.h"
#include "support/TestVoices.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 256;

float tone(int channel, int n)
{
    const float t = static_cast<float>(n);
    return 0.3f * std::sin(0.013f * t + static_cast<float>(channel)) + 0.2f * std::sin(0.171f * t)
           + 0.1f * std::sin(1.37f * t);
}

kestrune::LayerSettings settingsFor(bool filter, bool modulation)
{
    kestrune::LayerSettings s;
    s.loop = 1.0f;
    s.start = 0.1f;
    s.end = 0.9f;
    s.crossfade = 50.0f;
    s.pan = 0.3f;
    if (filter)
    {
        s.filter = 1.0f;
        s.cutoff = 3000.0f;
        s.reso = 0.4f;
    }
    if (modulation)
    {
        s.plfodepth = 0.3f;
        s.plforate = 5.0f;
        s.flfodepth = 1.0f;
        s.flforate = 0.7f;
        s.alfodepth = 0.3f;
        s.alforate = 3.0f;
        s.pitchdepth = 2.0f;
        s.filterdepth = 2.0f;
    }
    return s;
}

void renderVoices(benchmark::State& state)
{
    const int voiceCount = static_cast<int>(state.range(0));
    const float quality = static_cast<float>(state.range(1));
    const auto settings = settingsFor(state.range(2) != 0, state.range(3) != 0);

    const auto sample = kestrune::test::makeSample(2, 4 * 48000, 48000.0, tone);
    std::vector<kestrune::Voice> voices(static_cast<size_t>(voiceCount));
    for (int i = 0; i < voiceCount; ++i)
    {
        kestrune::test::NoteStart note;
        note.note = 54 + (i * 5) % 13;   // six semitones either side of the root
        note.velocity = 0.8f;
        note.highQuality = quality >= 0.5f;
        note.pitch = { 0.01f, 0.5f, 0.5f, 0.3f };
        note.filter = { 0.01f, 0.5f, 0.5f, 0.3f };
        kestrune::test::startVoice(voices[static_cast<size_t>(i)], sample, settings, note, hostRate);
    }

    const auto context = kestrune::RenderContext::of(hostRate, quality, KestruneSincResampler::instance());
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::ScopedNoDenormals noDenormals;
    auto mixer = std::make_unique<kestrune::VoiceMixer>();
    const auto renderBlock = [&] {
        buffer.clear();
        mixer->begin(buffer.getWritePointer(0), buffer.getWritePointer(1), blockSize);
        for (auto& voice : voices)
            mixer->add(voice, settings, 0.0f, 0.0f, context, &voice == &voices.back());
        mixer->end();
    };
    for (int n = 0; n < static_cast<int>(hostRate); n += blockSize)   // a second in: the envelopes sustain
        renderBlock();

    for (auto _ : state)
    {
        renderBlock();
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * voiceCount * blockSize);
}

void linearGainPan(benchmark::State& state)
{
    const int voiceCount = static_cast<int>(state.range(0));
    const auto sample = kestrune::test::makeSample(2, 4 * 48000, 48000.0, tone);
    const float* left = sample->audio.getReadPointer(0);
    const float* right = sample->audio.getReadPointer(1);
    std::vector<double> positions(static_cast<size_t>(voiceCount), 0.0);
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (auto _ : state)
    {
        buffer.clear();
        float* outLeft = buffer.getWritePointer(0);
        float* outRight = buffer.getWritePointer(1);
        for (int v = 0; v < voiceCount; ++v)
        {
            double p = positions[static_cast<size_t>(v)];
            const double step = 0.9 + 0.01 * v;
            for (int n = 0; n < blockSize; ++n)
            {
                const int i = static_cast<int>(p);
                const float f = static_cast<float>(p - i);
                const float gain = 0.5f;
                outLeft[n] += (left[i] + (left[i + 1] - left[i]) * f) * gain * 0.6f;
                outRight[n] += (right[i] + (right[i + 1] - right[i]) * f) * gain * 0.8f;
                p += step;
                if (p >= 150000.0)
                    p -= 100000.0;
            }
            positions[static_cast<size_t>(v)] = p;
        }
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * voiceCount * blockSize);
}

// A processor with the same looped tone in both layers, 32 voices each, filter and all
// modulation on: 32 notes start 64 voices.
std::unique_ptr<KestruneProcessor> modulatedProcessor(kestrune::test::TempFolder& temp, int maximumBlock)
{
    const auto file = temp.file("tone.wav");
    kestrune::test::writeAudioFile(file, 2, 4 * 48000, 48000.0, tone);
    auto processor = std::make_unique<KestruneProcessor>(temp.file("SampleLibraries.xml"), temp.file("Presets"));
    processor->prepareToPlay(hostRate, maximumBlock);
    const auto s = settingsFor(true, true);
    const std::pair<const char*, float> values[] = {
        { "poly", 32.0f }, { "loop", s.loop }, { "start", s.start }, { "end", s.end },
        { "crossfade", s.crossfade }, { "pan", s.pan }, { "filter", s.filter }, { "cutoff", s.cutoff },
        { "reso", s.reso }, { "plfodepth", s.plfodepth }, { "plforate", s.plforate },
        { "flfodepth", s.flfodepth }, { "flforate", s.flforate }, { "alfodepth", s.alfodepth },
        { "alforate", s.alforate }, { "pitchdepth", s.pitchdepth }, { "filterdepth", s.filterdepth },
        { "pitchsustain", 0.5f }, { "filtersustain", 0.5f },
    };
    for (int layer = 0; layer < 2; ++layer)
    {
        processor->loadSample(layer, file, false);
        for (const auto& [name, value] : values)
            processor->setParam(layer, name, value);
    }
    return processor;
}

void processBlock64Voices(benchmark::State& state)
{
    kestrune::test::TempFolder temp;
    const auto owned = modulatedProcessor(temp, blockSize);
    auto& processor = *owned;
    processor.setHighQuality(state.range(0) != 0);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer notes;
    for (int i = 0; i < 32; ++i)
        notes.addEvent(juce::MidiMessage::noteOn(1, 54 + (i * 5) % 13, 0.8f), i);
    processor.processBlock(buffer, notes);

    juce::MidiBuffer none;
    for (auto _ : state)
    {
        processor.processBlock(buffer, none);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetItemsProcessed(state.iterations() * 64 * blockSize);
    state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / hostRate,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times, per repetition, a 64-frame block with the given events and the three blocks after it,
// after the blocks of `before` (each played, then an empty block); all sound off in between.
void timeWorstBlocks(benchmark::State& state, juce::MidiBuffer before, juce::MidiBuffer events)
{
    constexpr int block = 64;
    kestrune::test::TempFolder temp;
    const auto owned = modulatedProcessor(temp, block);
    auto& processor = *owned;
    processor.setHighQuality(true);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer none, silence;
    silence.addEvent(juce::MidiMessage::allSoundOff(1), 0);
    processor.processBlock(buffer, silence);

    // CPU time of this thread, so that the other processes of a shared machine do not count
    const auto cpuSeconds = [] {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    };
    double worst = 0.0, worstEvents = 0.0, eventsTotal = 0.0, afterTotal = 0.0;
    for (auto _ : state)
    {
        if (! before.isEmpty())
        {
            processor.processBlock(buffer, before);
            processor.processBlock(buffer, none);
        }
        for (int n = 0; n < 4; ++n)
        {
            const double started = cpuSeconds();
            processor.processBlock(buffer, n == 0 ? events : none);
            const double taken = cpuSeconds() - started;
            worst = std::max(worst, taken);
            (n == 0 ? eventsTotal : afterTotal) += taken;
            if (n == 0)
                worstEvents = std::max(worstEvents, taken);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        }
        processor.processBlock(buffer, silence);
    }
    state.counters["worst_us"] = 1e6 * worst;
    state.counters["worst_share"] = worst / (block / hostRate);
    state.counters["worst_event_share"] = worstEvents / (block / hostRate);
    state.counters["event_mean_us"] = 1e6 * eventsTotal / static_cast<double>(state.iterations());
    state.counters["after_mean_us"] = 1e6 * afterTotal / (3.0 * static_cast<double>(state.iterations()));
}

void worstBlockNoteStarts(benchmark::State& state)
{
    juce::MidiBuffer held, starts;
    for (int i = 0; i < 32; ++i)
    {
        starts.addEvent(juce::MidiMessage::noteOn(1, 40 + i, 0.8f), 2 * i);
        if (state.range(0) != 0)   // every voice sounding: each start takes one over
            held.addEvent(juce::MidiMessage::noteOn(1, 80 + i % 16, 0.8f), 0);
    }
    timeWorstBlocks(state, held, starts);
}

void worstBlockNoteEnds(benchmark::State& state)
{
    juce::MidiBuffer held, ends;
    for (int i = 0; i < 32; ++i)
    {
        held.addEvent(juce::MidiMessage::noteOn(1, 40 + i, 0.8f), 0);
        ends.addEvent(juce::MidiMessage::noteOff(1, 40 + i), 2 * i);
    }
    timeWorstBlocks(state, held, ends);
}
} // namespace

BENCHMARK(renderVoices)
    ->ArgNames({ "voices", "quality", "filter", "modulation" })
    ->ArgsProduct({ { 1, 16, 64 }, { 0, 1 }, { 0, 1 }, { 0, 1 } })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(linearGainPan)->ArgName("voices")->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(processBlock64Voices)->ArgName("quality")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(worstBlockNoteStarts)->ArgName("overFullPool")->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(worstBlockNoteEnds)->Iterations(2000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    KestruneSincResampler::instance();   // built before timing starts
    return kestrune::bench::runBenchmarks(argc, argv);
}
