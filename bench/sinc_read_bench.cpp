// The 48-tap stereo sinc read alone, 32 reads per call as a voice's stretch takes them.
//   sincReads/blend:<0|1>/moving:<0|1>: blend 1 reads at a rate between two bands (the band blend
//     on), 0 at a rate of 1; moving 1 steps the position by an irrational amount, so that each read
//     takes another phase row as in playback, 0 keeps every read on one row (the table in the
//     nearest cache: the arithmetic alone).
//   manyVoiceReads: 64 mono voices of one looped sample at 17 857 Hz played on keys 28 .. 91
//     against a root of 60 at 48 kHz (the rates of the side-by-side comparison with other players:
//     50 voices below the table's first band edge, 14 blending two bands), each reading a 512-sample
//     stretch in calls of 64 as a voice does; reads per second across all voices.
#include "bench/BenchmarkMain.h"
#include "engine/SincResampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
void sincReads(benchmark::State& state)
{
    const bool blend = state.range(0) != 0;
    const bool moving = state.range(1) != 0;
    const auto& table = KestruneSincResampler::instance();
    constexpr int batch = 32;
    constexpr int frames = 1 << 16;

    std::vector<float> left(frames), right(frames);
    for (int i = 0; i < frames; ++i)
    {
        left[static_cast<size_t>(i)] = static_cast<float>((i * 7919LL) % 1000) / 1000.0f - 0.5f;
        right[static_cast<size_t>(i)] = static_cast<float>((i * 104729LL) % 1000) / 1000.0f - 0.5f;
    }

    const double rate = blend ? 1.2345 : 1.0;
    const auto band = KestruneSincResampler::chooseBand(rate);
    const double step = moving ? rate : 1.0;
    alignas(32) float fractions[batch];
    alignas(32) int firsts[batch];
    alignas(32) float sumsLeft[batch];
    alignas(32) float sumsRight[batch];
    double position = 100.37;

    for (auto _ : state)
    {
        for (int k = 0; k < batch; ++k)
        {
            const int i = static_cast<int>(position);
            fractions[k] = static_cast<float>(position - i);
            firsts[k] = i - 23;
            position += step;
            if (position > frames - 100)
                position = 100.37;
        }
        table.readMany(batch, fractions, firsts, band, left.data(), right.data(), sumsLeft, sumsRight);
        benchmark::DoNotOptimize(sumsLeft);
        benchmark::DoNotOptimize(sumsRight);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void manyVoiceReads(benchmark::State& state)
{
    const auto& table = KestruneSincResampler::instance();
    constexpr int frames = 31084;
    constexpr int loopStart = 4765;
    constexpr int batch = 64;
    constexpr int stretch = 512;
    std::vector<float> sample(frames);
    for (int i = 0; i < frames; ++i)
        sample[static_cast<size_t>(i)] = 0.5f * std::sin(0.01f * static_cast<float>(i));

    struct Reader
    {
        double position;
        double step;
        KestruneSincResampler::BandChoice band;
    };
    std::vector<Reader> voices;
    for (int key = 28; key <= 91; ++key)
    {
        const double rate = 17857.0 / 48000.0 * std::exp2((key - 60) / 12.0);
        voices.push_back({ loopStart + 37.3 * key, rate, KestruneSincResampler::chooseBand(rate) });
    }

    alignas(64) float fractions[batch];
    alignas(64) int firsts[batch];
    alignas(64) float sumsLeft[batch];
    alignas(64) float sumsRight[batch];
    for (auto _ : state)
    {
        for (auto& voice : voices)
            for (int done = 0; done < stretch; done += batch)
            {
                for (int k = 0; k < batch; ++k)
                {
                    const int i = static_cast<int>(voice.position);
                    fractions[k] = static_cast<float>(voice.position - i);
                    firsts[k] = i - 23;
                    voice.position += voice.step;
                    if (voice.position > frames - 30)
                        voice.position -= frames - 30 - loopStart - 30;
                }
                table.readMany(batch, fractions, firsts, voice.band, sample.data(), nullptr, sumsLeft, sumsRight);
                benchmark::DoNotOptimize(sumsLeft);
                benchmark::ClobberMemory();
            }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(voices.size()) * stretch);
}
} // namespace

BENCHMARK(manyVoiceReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(sincReads)->ArgNames({ "blend", "moving" })->ArgsProduct({ { 0, 1 }, { 0, 1 } });

int main(int argc, char** argv)
{
    KestruneSincResampler::instance();   // built before timing starts
    return kestrune::bench::runBenchmarks(argc, argv);
}
