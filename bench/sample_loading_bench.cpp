// Loading a long file into a layer (decode, overview, loop metadata) against a plain JUCE read of
// the same file into memory: the overhead of the loader over the speed of light.
#include "bench/BenchmarkMain.h"
#include "processor/KestruneProcessor.h"
#include "support/Fixtures.h"

#include <benchmark/benchmark.h>

namespace
{
using kestrune::test::TempFolder;

struct LongFile
{
    TempFolder temp;
    juce::File file = temp.file("ten-minutes.wav");

    LongFile()
    {
        constexpr int frames = 48000 * 600;
        kestrune::test::writeAudioFile(file, 2, frames, 48000.0,
                                       [](int c, int n) { return 0.5f * std::sin(0.001f * static_cast<float>(n) + static_cast<float>(c)); });
    }
};

LongFile& longFile()
{
    static LongFile shared;
    return shared;
}

void plainJuceRead(benchmark::State& state)
{
    const auto& file = longFile().file;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        juce::AudioBuffer<float> audio(2, static_cast<int>(reader->lengthInSamples));
        reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
        benchmark::DoNotOptimize(audio.getReadPointer(0));
    }
}

void loadSampleIntoLayer(benchmark::State& state)
{
    const auto& file = longFile().file;
    TempFolder settings;
    KestruneProcessor processor(settings.file("SampleLibraries.xml"), settings.file("Presets"));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(processor.loadSample(0, file, true));
        processor.collectRetiredSamples();
    }
}
} // namespace

BENCHMARK(plainJuceRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(loadSampleIntoLayer)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    return kestrune::bench::runBenchmarks(argc, argv);
}
