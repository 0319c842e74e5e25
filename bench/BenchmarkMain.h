#pragma once

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace kestrune::bench
{
// The body of every benchmark program's main(): JUCE started, then Google Benchmark.
inline int runBenchmarks(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace kestrune::bench
