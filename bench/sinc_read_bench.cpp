// The 48-tap stereo sinc read alone, 32 reads per call as a voice's stretch takes them.
//   sincReads/blend:<0|1>/moving:<0|1>: blend 1 reads at a rate between two bands (the band blend
//     on), 0 at a rate of 1; moving 1 steps the position by an irrational amount, so that each read
//     takes another phase row as in playback, 0 keeps every read on one row (the table in the
//     nearest cache: the arithmetic alone).
#include "bench/BenchmarkMain.h"
#include "engine/SincResampler.h"

#include <benchmark/benchmark.h>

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
} // namespace

BENCHMARK(sincReads)->ArgNames({ "blend", "moving" })->ArgsProduct({ { 0, 1 }, { 0, 1 } });

int main(int argc, char** argv)
{
    KestruneSincResampler::instance();   // built before timing starts
    return kestrune::bench::runBenchmarks(argc, argv);
}
