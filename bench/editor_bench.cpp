// What an open editor costs a host: repainting the whole window (every component, as when the
// host exposes it) at the design size and at twice it, in both schemes; the first frame after
// another layer is selected (the artwork drawn again); the 30 Hz timer's own work when nothing
// changes (the repaints it requests are not drawn); and, with two looped ten-minute samples and
// all 64 voices sounding, one tick plus the repaint it causes (the window redrawn within the two
// waveforms, the keyboard and its mapping strip, at the design size).
#include "bench/BenchmarkMain.h"
#include "editor/KestruneEditor.h"
#include "support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <vector>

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

// The first frame after the artwork changed (another layer selected), which redraws it whole.
void frameAfterLayerChange(benchmark::State& state)
{
    OpenEditor open;
    open.editor.setBounds(0, 0, 1100, 729);
    juce::Image frame(juce::Image::ARGB, 1100, 729, true);
    int layer = 0;
    for (auto _ : state)
    {
        open.editor.selectLayer(layer ^= 1);
        juce::Graphics g(frame);
        open.editor.paintEntireComponent(g, true);
    }
}
BENCHMARK(frameAfterLayerChange)->Unit(benchmark::kMillisecond);

void idleTick(benchmark::State& state)
{
    OpenEditor open;
    for (auto _ : state)
        KestruneEditorTestAccess::tick(open.editor);
}
BENCHMARK(idleTick)->Unit(benchmark::kMicrosecond);

struct SoundingEditor
{
    TempFolder temp;
    KestruneProcessor processor { temp.file("SampleLibraries.xml"), temp.file("Presets") };
    std::unique_ptr<KestruneEditor> editor;

    SoundingEditor()
    {
        const auto file = temp.file("ten-minutes.wav");
        constexpr int frames = 48000 * 600;
        kestrune::test::writeAudioFile(file, 2, frames, 48000.0, [](int c, int n) {
            return 0.5f * std::sin(0.002f * static_cast<float>(n) + static_cast<float>(c));
        }, {}, 16);
        for (int layer = 0; layer < 2; ++layer)
        {
            processor.loadSample(layer, file, true);
            processor.setParam(layer, "loop", 1.0f);
            processor.setParam(layer, "poly", 32.0f);
        }

        processor.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int note = 36; note < 68; ++note)   // 32 notes, a voice in each layer
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), note - 36);
        processor.processBlock(buffer, midi);
        midi.clear();
        for (int block = 0; block < 40; ++block)
            processor.processBlock(buffer, midi);

        editor = std::make_unique<KestruneEditor>(processor, juce::File(), false);
        editor->setSize(1100, 729);
    }
};

void soundingTickAndRepaint(benchmark::State& state)
{
    SoundingEditor open;
    // The tick repaints the two waveforms, the keyboard and its mapping strip; the host then
    // redraws the window within those areas (the artwork behind them too).
    juce::RectangleList<int> repainted;
    std::function<void(juce::Component&)> collect = [&](juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            const auto id = child->getComponentID();
            if (id == "waveform1" || id == "waveform2" || id == "keyboardMapping"
                || dynamic_cast<KestruneKeyboard*>(child) != nullptr)
                repainted.add(open.editor->getLocalArea(child, child->getLocalBounds()));
            collect(*child);
        }
    };
    collect(*open.editor);
    juce::Image frame(juce::Image::ARGB, open.editor->getWidth(), open.editor->getHeight(), true);

    for (auto _ : state)
    {
        KestruneEditorTestAccess::tick(*open.editor);
        juce::Graphics g(frame);
        g.reduceClipRegion(repainted);
        open.editor->paintEntireComponent(g, true);
    }
    state.counters["areas"] = static_cast<double>(repainted.getNumRectangles());
}
BENCHMARK(soundingTickAndRepaint)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return kestrune::bench::runBenchmarks(argc, argv);
}
