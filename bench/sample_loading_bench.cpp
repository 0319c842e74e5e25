// Loading a long file into a layer (decode, conversion, overview, loop metadata), and what samples
// and instances cost in memory.
//   loadIntoLayer/<format>: loadSample() of a stereo 24-bit 48 kHz file (WAV and AIFF ten minutes,
//     FLAC and Ogg Vorbis one), timed in CPU seconds of the loading thread, best of the runs.
//     vs_sox is that time over the best CPU time of Debian's sox decoding the same file to 32-bit
//     float (sox FILE -t f32 /dev/null), when sox is installed (goal for WAV and AIFF: at most 1.2).
//   plainJuceRead: a bare JUCE read of the ten-minute WAV into memory, for comparison.
//   memory (run first): heap in use (glibc's mallinfo2) for the process-wide sinc table, one processor
//     instance without a sample, and a loaded ten-minute stereo sample beyond its decoded audio
//     (sample_overhead_pct; goal at most 5).
#include "bench/BenchmarkMain.h"
#include "engine/SincResampler.h"
#include "processor/KestruneProcessor.h"
#include "support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace
{
using kestrune::test::TempFolder;

constexpr int longFrames = 48000 * 600;
constexpr int shortFrames = 48000 * 60;
constexpr int runs = 5;

struct Files
{
    TempFolder temp;
    std::map<juce::String, juce::File> byFormat;

    Files()
    {
        const auto tone = [](int c, int n) { return 0.5f * std::sin(0.001f * static_cast<float>(n) + static_cast<float>(c)); };
        for (const auto& [extension, frames] : { std::pair { "wav", longFrames }, std::pair { "aiff", longFrames },
                                                 std::pair { "flac", shortFrames }, std::pair { "ogg", shortFrames } })
        {
            const auto file = temp.file(juce::String("long.") + extension);
            kestrune::test::writeAudioFile(file, 2, frames, 48000.0, tone);
            byFormat[extension] = file;
        }
    }
};

Files& files()
{
    static Files shared;
    return shared;
}

double threadCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + 1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The CPU seconds of one `sox FILE -t f32 /dev/null`; NaN when sox cannot be run.
double soxCpuSeconds(const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    const pid_t child = fork();
    if (child < 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (child == 0)
    {
        execlp("sox", "sox", "-q", path.c_str(), "-t", "f32", "/dev/null", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || ! WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + 1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void loadIntoLayer(benchmark::State& state, const char* extension)
{
    const auto& file = files().byFormat.at(extension);
    TempFolder settings;
    KestruneProcessor processor(settings.file("SampleLibraries.xml"), settings.file("Presets"));
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state)
    {
        const double before = threadCpuSeconds();
        benchmark::DoNotOptimize(processor.loadSample(0, file, true));
        const double taken = threadCpuSeconds() - before;
        state.SetIterationTime(taken);
        best = std::min(best, taken);
        state.PauseTiming();
        processor.collectRetiredSamples();
        state.ResumeTiming();
    }
    state.counters["best_ms"] = 1000.0 * best;

    double sox = std::numeric_limits<double>::infinity();
    for (int run = 0; run < runs; ++run)
        sox = std::min(sox, soxCpuSeconds(file));
    if (std::isfinite(sox))
    {
        state.counters["sox_ms"] = 1000.0 * sox;
        state.counters["vs_sox"] = best / sox;
    }
    else
    {
        state.SetLabel("sox not installed");
    }
}

void plainJuceRead(benchmark::State& state)
{
    const auto& file = files().byFormat.at("wav");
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

double heapInUse()
{
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void memory(benchmark::State& state)
{
    const auto& file = files().byFormat.at("wav");   // written before anything is counted
    for (auto _ : state)
    {
        const double start = heapInUse();
        KestruneSincResampler::instance();
        const double withTable = heapInUse();

        TempFolder settings;
        const double beforeInstance = heapInUse();
        auto processor = std::make_unique<KestruneProcessor>(settings.file("SampleLibraries.xml"),
                                                             settings.file("Presets"));
        const double withInstance = heapInUse();

        processor->loadSample(0, file, true);
        processor->collectRetiredSamples();
        const double withSample = heapInUse();
        const double audioBytes = 2.0 * longFrames * sizeof(float);

        state.counters["table_MB"] = (withTable - start) / 1e6;
        state.counters["instance_MB"] = (withInstance - beforeInstance) / 1e6;
        state.counters["sample_MB"] = (withSample - withInstance) / 1e6;
        state.counters["sample_overhead_pct"] = 100.0 * (withSample - withInstance - audioBytes) / audioBytes;
    }
}
} // namespace

BENCHMARK(memory)->Iterations(1);   // first: the sinc table is built there
BENCHMARK_CAPTURE(loadIntoLayer, wav, "wav")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
BENCHMARK_CAPTURE(loadIntoLayer, aiff, "aiff")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
BENCHMARK_CAPTURE(loadIntoLayer, flac, "flac")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
BENCHMARK_CAPTURE(loadIntoLayer, ogg, "ogg")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
BENCHMARK(plainJuceRead)->Unit(benchmark::kMillisecond)->Iterations(runs);

int main(int argc, char** argv)
{
    return kestrune::bench::runBenchmarks(argc, argv);
}
