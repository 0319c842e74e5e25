// An offline render as kestrune-render does it (60 s, 64 sustained voices, 48 kHz, Fast and High
// quality) against a plain read of the same sample data by 64 voices: the speed of light for
// this work. Run each alone under /usr/bin/time -v for whole-process figures, e.g.
//   offline_render_bench --benchmark_filter=plainRead
#include "bench/BenchmarkMain.h"
#include "processor/KestruneProcessor.h"
#include "support/Fixtures.h"
#include "tools/demo/DemoMaterial.h"
#include "tools/render/BlockRenderer.h"

#include <benchmark/benchmark.h>

namespace
{
using kestrune::test::TempFolder;

constexpr int rate = 48000;
constexpr int block = 512;
constexpr int seconds = 60;
constexpr int notes = 32;   // each starts a voice in both layers: 64 voices

struct Material
{
    TempFolder temp;
    juce::File tone = temp.file("tone.wav");
    Material() { kestrune::demo::writeTone(tone); }
};

Material& material()
{
    static Material shared;
    return shared;
}

// 32 keys held for the whole render.
kestrune::render::RenderPlan sustainedPlan()
{
    kestrune::render::RenderPlan plan;
    plan.sampleRate = rate;
    plan.blockSize = block;
    plan.lengthSamples = static_cast<juce::int64>(seconds) * rate;
    for (int k = 0; k < notes; ++k)
        plan.midi.events.push_back({ 0, juce::MidiMessage::noteOn(1, 40 + k, 0.8f) });
    plan.midi.lastEventSample = 0;
    return plan;
}

void offlineRender(benchmark::State& state)
{
    const bool high = state.range(0) != 0;
    for (auto _ : state)
    {
        TempFolder settings;
        auto processor = std::make_unique<KestruneProcessor>(settings.file("SampleLibraries.xml"), settings.file("Presets"));
        for (int layer = 0; layer < 2; ++layer)
        {
            processor->loadSample(layer, material().tone, true);
            processor->setParam(layer, "poly", 32.0f);
        }
        processor->setHighQuality(high);
        const auto backend = kestrune::render::makeBuiltInBackend(std::move(processor));

        float peak = 0.0f;
        kestrune::render::renderBlocks(*backend, sustainedPlan(), [&](const juce::AudioBuffer<float>& b, int n) {
            peak = std::max(peak, b.getMagnitude(0, n));
        });
        benchmark::DoNotOptimize(peak);
    }
    state.counters["voice-seconds/s"] = benchmark::Counter(64.0 * seconds * static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}

// Each voice reads its frames in order and adds them into the stereo block, wrapping at the
// loop: no interpolation, envelopes, filter or modulation.
void plainRead(benchmark::State& state)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(material().tone));
    juce::AudioBuffer<float> sample(2, static_cast<int>(reader->lengthInSamples));
    reader->read(&sample, 0, sample.getNumSamples(), 0, true, true);

    for (auto _ : state)
    {
        juce::AudioBuffer<float> output(2, block);
        int positions[64];
        for (int v = 0; v < 64; ++v)
            positions[v] = v * 997;
        for (juce::int64 done = 0; done < static_cast<juce::int64>(seconds) * rate; done += block)
        {
            output.clear();
            for (int v = 0; v < 64; ++v)
            {
                int p = positions[v];
                for (int n = 0; n < block; ++n)
                {
                    for (int c = 0; c < 2; ++c)
                        output.getWritePointer(c)[n] += sample.getReadPointer(c)[p];
                    if (++p >= kestrune::demo::toneLoopEnd)
                        p = kestrune::demo::toneLoopStart;
                }
                positions[v] = p;
            }
            benchmark::DoNotOptimize(output.getReadPointer(0));
            benchmark::ClobberMemory();
        }
    }
    state.counters["voice-seconds/s"] = benchmark::Counter(64.0 * seconds * static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(offlineRender)->Arg(0)->Arg(1)->ArgName("high")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(plainRead)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    return kestrune::bench::runBenchmarks(argc, argv);
}
