// The editor at work while the audio thread plays: handles dragged on both waveforms, values
// typed into the boxes, keys played on the on-screen keyboard, samples replaced, timer ticks and
// repaints reading the playheads. Under ThreadSanitizer nothing may race.
#include "editor/KestruneEditor.h"
#include "support/ComponentTesting.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

// Runs the editor's timerCallback directly, so each loop round below drives exactly one timer tick
// at a known point instead of waiting for a real timer.
struct KestruneEditorTestAccess
{
    static void tick(KestruneEditor& editor) { editor.timerCallback(); }
};

namespace
{
using namespace kestrune::test;

// Finds a descendant by component ID and casts it to Type (plain juce::Component by default); a
// missing ID or a component of another type throws, so the test fails loudly instead of
// dereferencing null.
template <typename Type = juce::Component>
Type& child(juce::Component& root, const juce::String& id)
{
    auto* found = dynamic_cast<Type*>(findComponent(root, id));
    if (found == nullptr)
        throw std::runtime_error(("no component " + id).toStdString());
    return *found;
}

TEST(Concurrency, EditorWorksWhileTheAudioThreadPlays)
{
    ProcessorFixture f;
    auto& p = *f.processor;
    constexpr int blockSize = 128;
    // Prepared before any sample is loaded and before the audio thread starts calling
    // processBlock.
    p.prepareToPlay(48000.0, blockSize);
    const juce::File files[] = { f.temp.file("a.wav"), f.temp.file("b.wav") };
    // The two files differ in channel count, length and sample rate (stereo 48001 frames at 48
    // kHz, mono 30011 frames at 44.1 kHz), so the two layers and their reloads are not alike.
    ASSERT_TRUE(writeAudioFile(files[0], 2, 48001, 48000, [](int, int n) { return 0.3f * std::sin(0.02f * static_cast<float>(n)); }));
    ASSERT_TRUE(writeAudioFile(files[1], 1, 30011, 44100, [](int, int n) { return 0.3f * std::sin(0.05f * static_cast<float>(n)); }));
    for (int layer = 0; layer < 2; ++layer)
    {
        ASSERT_TRUE(p.loadSample(layer, files[layer], true));
        // Looping keeps voices sounding for the whole run, so the playheads keep moving while the
        // editor reads them.
        p.setParam(layer, "loop", 1.0f);
    }

    KestruneEditor editor(p, juce::File(), false);
    auto& waveforms = child(editor, "waveform1");
    auto& secondWaveform = child(editor, "waveform2");
    auto& start = child<juce::Slider>(editor, "playstart");
    auto& tune = child<juce::Slider>(editor, "tune");

    // Shared with the audio thread: stop ends its loop, blocks counts the blocks it processed.
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        // Reserves room up front, so adding the two events each block should not need to grow the
        // buffer.
        midi.ensureSize(4096);
        for (int i = 0; ! stop.load(); ++i)
        {
            midi.clear();
            // Note numbers run over 36 to 83 because (i * 7) % 48 is 0 to 47; for i = 1 the note
            // is 43 at sample offset 13.
            midi.addEvent(juce::MidiMessage::noteOn(1, 36 + (i * 7) % 48, 0.8f), (i * 13) % blockSize);
            midi.addEvent(juce::MidiMessage::noteOff(1, 36 + (i * 5) % 48), blockSize / 2);
            p.processBlock(buffer, midi);
            ++blocks;
        }
    });

    // The editor side runs for three seconds of wall-clock time, however many rounds that takes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    juce::Image frame(juce::Image::ARGB, 1100, 729, true);
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round)
    {
        for (auto* view : { &waveforms, &secondWaveform })
        {
            // Grab the sample start handle (bottom strip) and drag it across.
            const float x = 10.0f + 495.0f * p.param(view == &waveforms ? 0 : 1, "playstart");
            view->mouseDown(mouseAt(*view, { x, 60.0f }, juce::ModifierKeys::leftButtonModifier, false));
            for (int step = 0; step < 5; ++step)
                view->mouseDrag(mouseAt(*view, { 20.0f + 40.0f * step, 60.0f }, juce::ModifierKeys::leftButtonModifier, true));
            view->mouseUp(mouseAt(*view, { 220.0f, 60.0f }, {}, true));
        }
        // The number goes through getValueFromText, so the typed-text parsing path runs too; round
        // 3 types 111.
        start.setValue(start.getValueFromText(juce::String(round * 37 % 20000)), juce::sendNotificationSync);
        tune.setValue(tune.getValueFromText(juce::String(round % 24 - 12)), juce::sendNotificationSync);
        p.keyboardState.noteOn(1, 60 + round % 12, 0.7f);
        p.keyboardState.noteOff(1, 60 + (round + 6) % 12, 0.0f);
        editor.selectLayer(round % 2);
        KestruneEditorTestAccess::tick(editor);
        // Every tenth round paints and reloads. Round 0 reloads layer 0 with files[0], round 10
        // layer 1 with files[1], round 20 layer 0 with files[0], so each layer always gets its own
        // file back.
        if (round % 10 == 0)
        {
            juce::Graphics g(frame);
            editor.paintEntireComponent(g, true);
            ASSERT_TRUE(p.loadSample(round % 20 == 0 ? 0 : 1, files[(round / 10) % 2], true));
        }
    }

    // The thread must be joined before this scope ends, because its lambda holds the processor and
    // the atomics by reference.
    stop = true;
    audio.join();
    // More than 100 blocks shows the audio thread really ran alongside the editor work.
    EXPECT_GT(blocks.load(), 100);
}
} // namespace
