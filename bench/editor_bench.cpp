// What an open editor costs a host: repainting the whole window (every component, as when the
// host exposes it) at the design size and at twice it, in both schemes; and the 30 Hz timer's own
// work when nothing changes (repaints it requests are not drawn here).
#include "bench/BenchmarkMain.h"
#include "editor/KestruneEditor.h"
#include "support/Fixtures.h"

#include <benchmark/benchmark.h>

struct KestruneEditorTestAccess
{
    static void tick(KestruneEditor& editor) { editor.timerCallback(); }
};

namespace
{
using kestrune::test::TempFolder;

struct OpenEditor
{
    TempFolder temp;
    KestruneProcessor processor { temp.file("SampleLibraries.xml"), temp.file("Presets") };
    KestruneEditor editor { processor, juce::File(), false };
};

// args: width, height, dark
void fullFrame(benchmark::State& state)
{
    OpenEditor open;
    open.editor.applyTheme(state.range(2) != 0);
    open.editor.setBounds(0, 0, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    juce::Image frame(juce::Image::ARGB, open.editor.getWidth(), open.editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(frame);
        open.editor.paintEntireComponent(g, true);
    }
}
BENCHMARK(fullFrame)
    ->ArgNames({ "width", "height", "dark" })
    ->Args({ 1100, 729, 0 })
    ->Args({ 1100, 729, 1 })
    ->Args({ 2200, 1458, 0 })
    ->Args({ 2200, 1458, 1 })
    ->Unit(benchmark::kMillisecond);

void idleTick(benchmark::State& state)
{
    OpenEditor open;
    for (auto _ : state)
        KestruneEditorTestAccess::tick(open.editor);
}
BENCHMARK(idleTick)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return kestrune::bench::runBenchmarks(argc, argv);
}
