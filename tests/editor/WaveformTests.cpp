/*
 * Tests KestruneWaveform through a fixture that builds a processor, a 276×100 view of layer 0 and
 * a GestureRecorder. The view's onSelect and onFileDropped callbacks append lines to `calls`.
 * Mouse handlers are called directly with events from mouseAt, and parameters are read back from
 * the processor. Each gesture should appear as one begin/end pair per grabbed handle, and the view
 * should select its layer on every press. Drawing tests render real voices through processBlock,
 * snapshot the view, and compare pixels with colours composited from the theme's roles.
 */
#include "editor/EditorFonts.h"
#include "editor/Waveform.h"
#include "EditorTesting.h"
#include "library/StateDocument.h"
#include "support/ProcessorAccess.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace kestrune::test;

// 276 pixels wide: the waveform area is 256 pixels, so every pixel is an exact position.
constexpr int viewWidth = 276, viewHeight = 100;

// The waveform area leaves a 10-pixel margin on each side, so position 0.25 in the 276-pixel view
// lands at 10 + 0.25 × 256 = 74.
float xAt(float position, int width = viewWidth)
{
    return 10.0f + position * static_cast<float>(width - 20);
}

// WAV loop metadata for one forward loop (type 0) whose end frame is inclusive. With 44100 frames,
// 11025..33074 covers 0.25 up to 33075/44100 = 0.75.
juce::StringPairArray forwardLoop(int start, int inclusiveEnd)
{
    juce::StringPairArray metadata;
    metadata.set("NumSampleLoops", "1");
    metadata.set("Loop0Type", "0");
    metadata.set("Loop0Start", juce::String(start));
    metadata.set("Loop0End", juce::String(inclusiveEnd));
    return metadata;
}

struct Positions
{
    // Defaults: loop from 0.25 to 0.75 over a play range that covers the whole sample.
    float start = 0.25f, end = 0.75f, playstart = 0.0f, playend = 1.0f;
};

struct WaveformFixture : ProcessorFixture
{
    KestruneTheme theme;
    KestruneWaveform view { *processor, 0, theme };
    std::vector<juce::String> calls;
    // Collects (parameter id, began) pairs for the processor's gesture begins and ends. The ids
    // carry a one-based layer prefix, as in "1end" and "2playend".
    GestureRecorder recorder { *processor };

    WaveformFixture()
    {
        view.setBounds(0, 0, viewWidth, viewHeight);
        view.onSelect = [this](int layer) { calls.push_back("select " + juce::String(layer)); };
        view.onFileDropped = [this](int layer, const juce::File& file) {
            calls.push_back("drop " + juce::String(layer) + " " + file.getFullPathName());
        };
    }

    // A tone of `frames` frames in the given layer (1000 frames make one frame 0.001), steady at
    // 0.5 unless it is given a shape.
    void loadTone(int layer, const juce::String& name, int frames = 1000, const juce::StringPairArray& metadata = {},
                  const SampleGenerator& shape = {})
    {
        const auto file = temp.file(name);
        // The default shape is a sine of amplitude 0.5 rather than a constant level.
        const SampleGenerator steady = [](int, int frame) { return 0.5f * std::sin(0.0628f * static_cast<float>(frame)); };
        // The tone is mono at 44100 Hz. A caller's shape replaces the sine only when it is
        // non-empty.
        ASSERT_TRUE(writeAudioFile(file, 1, frames, 44100, shape ? shape : steady, metadata));
        ASSERT_TRUE(processor->loadSample(layer, file, true));
    }

    void setPositions(const Positions& p, int layer = 0)
    {
        processor->setParam(layer, "start", p.start);
        processor->setParam(layer, "end", p.end);
        processor->setParam(layer, "playstart", p.playstart);
        processor->setParam(layer, "playend", p.playend);
    }

    Positions positions(int layer = 0) const
    {
        return { processor->param(layer, "start"), processor->param(layer, "end"), processor->param(layer, "playstart"),
                 processor->param(layer, "playend") };
    }

    // These call the view's handlers directly, with no component dispatch, so presses, drags and
    // releases arrive in exactly the order a test writes them.
    void press(float x, float y) { view.mouseDown(mouseAt(view, { x, y })); }
    void drag(float x, float y) { view.mouseDrag(mouseAt(view, { x, y })); }
    void release(float x, float y) { view.mouseUp(mouseAt(view, { x, y })); }
};

void expectPositions(const Positions& actual, const Positions& expected, const char* what)
{
    EXPECT_NEAR(actual.start, expected.start, 1e-6f) << what;
    EXPECT_NEAR(actual.end, expected.end, 1e-6f) << what;
    EXPECT_NEAR(actual.playstart, expected.playstart, 1e-6f) << what;
    EXPECT_NEAR(actual.playend, expected.playend, 1e-6f) << what;
}

// Indexed by getDragHandle(): 0 loop start, 1 loop end, 2 sample start, 3 sample end. -1 means no
// handle.
const char* const handleIds[] = { "1start", "1end", "1playstart", "1playend" };

struct HitCase
{
    const char* what;
    Positions positions;
    float x, y;
    int expectedHandle;
};

// A handle is reached within 12 pixels. Below y = 83 sample handles win over a nearer loop handle;
// above it the nearest handle wins. For example, with loop start at 0.5 (x 138) and sample start
// at 0.46875 (x 130), a press at 138 grabs the loop start at y 50 but the sample start at y 90. A
// tie between sample start and end goes to the start.
TEST(Waveform, PressGrabsTheHandleItsRulesChoose)
{
    // Height 100: the bottom strip, where the sample handles come first, starts at y = 83.
    const HitCase cases[] = {
        { "far from every handle", {}, xAt(0.5f), 50, -1 },
        { "12 pixels right of the loop start", {}, xAt(0.25f) + 12, 50, 0 },
        { "13 pixels right of the loop start", {}, xAt(0.25f) + 13, 50, -1 },
        { "12 pixels left of the loop end", {}, xAt(0.75f) - 12, 50, 1 },
        { "on the sample start", {}, xAt(0.0f), 50, 2 },
        { "on the sample end", {}, xAt(1.0f), 50, 3 },
        { "left of the view clamps to 0", {}, -40, 50, 2 },
        { "right of the view clamps to 1", {}, 400, 50, 3 },
        { "loop and sample start on one spot, above the strip", { 0.25f, 0.75f, 0.25f, 1.0f }, xAt(0.25f), 82, 0 },
        { "loop and sample start on one spot, in the strip", { 0.25f, 0.75f, 0.25f, 1.0f }, xAt(0.25f), 83, 2 },
        { "strip prefers a farther sample handle", { 0.5f, 0.75f, 0.46875f, 1.0f }, xAt(0.5f), 90, 2 },
        { "above the strip the nearer loop handle", { 0.5f, 0.75f, 0.46875f, 1.0f }, xAt(0.5f), 50, 0 },
        { "strip with no sample handle in reach", { 0.5f, 0.75f, 0.0f, 1.0f }, xAt(0.5f), 90, 0 },
        { "sample handles tie in the strip", { 0.25f, 0.75f, 0.46875f, 0.53125f }, xAt(0.5f), 90, 2 },
        { "sample handles tie above the strip", { 0.25f, 0.75f, 0.46875f, 0.53125f }, xAt(0.5f), 50, 2 },
        { "loop and sample end on one spot, above the strip", { 0.25f, 0.75f, 0.0f, 0.75f }, xAt(0.75f), 50, 1 },
        { "loop and sample end on one spot, in the strip", { 0.25f, 0.75f, 0.0f, 0.75f }, xAt(0.75f), 90, 3 },
    };

    for (const auto& c : cases)
    {
        // A fresh fixture per case keeps `calls` and the recorded gestures from carrying over
        // between cases.
        WaveformFixture f;
        f.loadTone(0, "tone.wav");
        f.setPositions(c.positions);

        f.press(c.x, c.y);
        EXPECT_EQ(f.view.getDragHandle(), c.expectedHandle) << c.what;
        // Every press selects the view's layer, whether or not it grabs a handle.
        EXPECT_EQ(f.calls, std::vector<juce::String> { "select 0" }) << c.what;
        expectPositions(f.positions(), c.positions, c.what);   // a press alone writes nothing

        f.release(c.x, c.y);
        EXPECT_EQ(f.view.getDragHandle(), -1) << c.what;
        using Gestures = decltype(f.recorder.gestures);
        // A grab on its own still yields one begin and one end for the grabbed handle's parameter,
        // while a press that grabs nothing records no gesture.
        const auto expected = c.expectedHandle < 0 ? Gestures {}
                                                   : Gestures { { handleIds[c.expectedHandle], true },
                                                                { handleIds[c.expectedHandle], false } };
        EXPECT_EQ(f.recorder.gestures, expected) << c.what;
    }
}

struct DragCase
{
    const char* what;
    Positions before;
    float pressX, pressY;
    std::vector<float> dragXs;
    Positions after;
};

// Loop handles stay one frame apart and sample handles two frames apart, all within 0..1. For
// example, dragging loop start to x 250 asks for 240/256 = 0.9375 but stops at 0.75 − 0.001. The
// last two cases show that a loop handle passes over the sample start without being held or
// switching the grab.
TEST(Waveform, DragsKeepTheirLimits)
{
    constexpr float g = 1.0f / 1000.0f;   // one frame of the 1000-frame tone
    const DragCase cases[] = {
        { "loop start stops one frame before the loop end", {}, xAt(0.25f), 50, { 150, 250 }, { 0.75f - g, 0.75f, 0, 1 } },
        { "loop end stops one frame after the loop start", {}, xAt(0.75f), 50, { 100, 20 }, { 0.25f, 0.25f + g, 0, 1 } },
        { "sample start stops two frames before the sample end", { 0.25f, 0.75f, 0, 0.5f }, xAt(0), 90, { 260 },
          { 0.25f, 0.75f, 0.5f - 2 * g, 0.5f } },
        { "sample end stops two frames after the sample start", { 0.25f, 0.75f, 0.5f, 1 }, xAt(1), 90, { 20 },
          { 0.25f, 0.75f, 0.5f, 0.5f + 2 * g } },
        { "loop start clamps at 0", {}, xAt(0.25f), 50, { -50 }, { 0, 0.75f, 0, 1 } },
        { "loop end clamps at 1", {}, xAt(0.75f), 50, { 400 }, { 0.25f, 1, 0, 1 } },
        { "sample end clamps at 1", { 0.25f, 0.75f, 0, 0.5f }, xAt(0.5f), 90, { 999 }, { 0.25f, 0.75f, 0, 1 } },
        { "loop start is not held by the sample start", { 0.25f, 0.75f, 0.375f, 1 }, xAt(0.25f), 50, { xAt(0.125f) },
          { 0.125f, 0.75f, 0.375f, 1 } },
        { "the grabbed handle stays grabbed past another", { 0.25f, 0.75f, 0.375f, 1 }, xAt(0.25f), 50,
          { xAt(0.375f), xAt(0.625f) }, { 0.625f, 0.75f, 0.375f, 1 } },
    };

    for (const auto& c : cases)
    {
        WaveformFixture f;
        f.loadTone(0, "tone.wav");
        f.setPositions(c.before);

        f.press(c.pressX, c.pressY);
        // Each case assumes its press grabs a handle; a drag without one would test nothing.
        ASSERT_GE(f.view.getDragHandle(), 0) << c.what;
        for (const float x : c.dragXs)
            f.drag(x, c.pressY);
        expectPositions(f.positions(), c.after, c.what);
        f.release(c.dragXs.back(), c.pressY);
    }
}

// Four actions across two views: a loop-end drag over four moves, a press that grabs nothing, a
// sample-start drag released outside the view and then released again, and a sample-end drag on
// layer 1. Together they must give exactly three begin/end pairs and four selections.
TEST(Waveform, EachDragIsOneGestureWhereverItEnds)
{
    WaveformFixture f;
    f.loadTone(0, "tone.wav");
    f.loadTone(1, "other.wav");
    f.setPositions({});
    KestruneWaveform second { *f.processor, 1, f.theme };
    second.setBounds(0, 0, viewWidth, viewHeight);
    // The second view shares the first view's callback, so its selection lands in the same `calls`
    // list.
    second.onSelect = f.view.onSelect;

    f.press(xAt(0.75f), 50);
    for (const float x : { 190.0f, 180.0f, 170.0f, 160.0f })
        f.drag(x, 50);
    f.release(160, 50);

    f.press(xAt(0.5f), 50);   // grabs nothing
    f.drag(20, 50);
    f.release(20, 50);

    f.press(xAt(0), 90);
    f.drag(50, 90);
    f.release(-100, 300);     // released outside the view
    f.release(-100, 300);     // a stray second release

    second.mouseDown(mouseAt(second, { xAt(1), 90 }));
    second.mouseDrag(mouseAt(second, { 200, 90 }));
    second.mouseUp(mouseAt(second, { 200, 90 }));

    const decltype(f.recorder.gestures) expected { { "1end", true }, { "1end", false }, { "1playstart", true },
                                                   { "1playstart", false }, { "2playend", true }, { "2playend", false } };
    EXPECT_EQ(f.recorder.gestures, expected);
    EXPECT_EQ(f.calls, (std::vector<juce::String> { "select 0", "select 0", "select 0", "select 1" }));
    // The layer-1 sample end follows the last drag: (200 − 10)/256 = 0.7421875.
    EXPECT_NEAR(f.processor->param(1, "playend"), (200.0f - 10.0f) / 256.0f, 1e-6f);
}

// Destroying the view while a handle is still grabbed must still report the end of its gesture.
TEST(Waveform, AViewClosedMidDragEndsItsGesture)
{
    WaveformFixture f;
    f.loadTone(0, "tone.wav");
    auto view = std::make_unique<KestruneWaveform>(*f.processor, 0, f.theme);
    view->setBounds(0, 0, viewWidth, viewHeight);
    view->mouseDown(mouseAt(*view, { xAt(1), 90 }));
    view->mouseDrag(mouseAt(*view, { 200, 90 }));
    view.reset();

    const decltype(f.recorder.gestures) expected { { "1playend", true }, { "1playend", false } };
    EXPECT_EQ(f.recorder.gestures, expected);
}

// Layer 1 has no sample, so a press where its sample start would be grabs nothing. The later drag
// must leave layer 1's parameters as they were.
TEST(Waveform, PressOnAnEmptyViewSelectsItsLayerOnly)
{
    WaveformFixture f;
    KestruneWaveform empty { *f.processor, 1, f.theme };
    empty.setBounds(0, 0, viewWidth, viewHeight);
    empty.onSelect = f.view.onSelect;
    const auto before = f.positions(1);

    empty.mouseDown(mouseAt(empty, { xAt(0), 90 }));
    empty.mouseDrag(mouseAt(empty, { 200, 90 }));
    empty.mouseUp(mouseAt(empty, { 200, 90 }));

    EXPECT_EQ(f.calls, std::vector<juce::String> { "select 1" });
    EXPECT_EQ(empty.getDragHandle(), -1);
    EXPECT_TRUE(f.recorder.gestures.empty());
    expectPositions(f.positions(1), before, "empty view");
}

// After the sample is swapped for a 2000-frame file or retired, further drags stop writing
// parameters. The release still closes the single gesture that the press began.
TEST(Waveform, ASampleReplacedOrRemovedMidDragStopsTheDragButNotItsGesture)
{
    struct Case
    {
        const char* what;
        std::function<void(WaveformFixture&)> change;
    };
    const Case cases[] = {
        { "replaced", [](WaveformFixture& f) { f.loadTone(0, "replacement.wav", 2000); } },
        { "removed", [](WaveformFixture& f) {
              // Holds the processor's sample lock for the call to retireSampleLocked.
              const juce::ScopedLock lock(Access::sampleLock(*f.processor));
              f.processor->retireSampleLocked(0);
          } },
    };

    for (const auto& c : cases)
    {
        WaveformFixture f;
        f.loadTone(0, "tone.wav");
        f.setPositions({});
        f.press(xAt(1), 90);
        f.drag(200, 90);
        // Handle 3 is the sample end, grabbed from the bottom strip at x 266.
        ASSERT_EQ(f.view.getDragHandle(), 3) << c.what;

        c.change(f);
        // Positions are taken after the change, because loading a new sample may itself rewrite
        // them.
        const auto afterChange = f.positions();
        f.drag(100, 90);
        expectPositions(f.positions(), afterChange, c.what);
        (void) f.view.createComponentSnapshot(f.view.getLocalBounds());   // paints with whatever is there now
        f.release(100, 90);

        EXPECT_EQ(f.view.getDragHandle(), -1) << c.what;
        const decltype(f.recorder.gestures) expected { { "1playend", true }, { "1playend", false } };
        EXPECT_EQ(f.recorder.gestures, expected) << c.what;
    }
}

// Exactly one dropped path is accepted, of any type and including a folder, and it need not exist
// (kick.wav is never created). A drop selects the layer before passing the path on; an empty drop
// only selects.
TEST(Waveform, TakesExactlyOneDroppedFileOrFolderAndPassesItOn)
{
    WaveformFixture f;
    const auto file = f.temp.file("notes.txt").getFullPathName();
    const auto folder = f.temp.folder().getFullPathName();

    struct Case
    {
        const char* what;
        juce::StringArray files;
        bool interested;
    };
    const Case cases[] = {
        { "one audio file", { f.temp.file("kick.wav").getFullPathName() }, true },
        { "a file of any type", { file }, true },
        { "a folder", { folder }, true },
        { "two files", { file, f.temp.file("kick.wav").getFullPathName() }, false },
        { "nothing", {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.view.isInterestedInFileDrag(c.files), c.interested) << c.what;

    f.view.filesDropped({ folder }, 5, 5);
    EXPECT_EQ(f.calls, (std::vector<juce::String> { "select 0", "drop 0 " + folder }));

    f.calls.clear();
    f.view.filesDropped({}, 5, 5);
    EXPECT_EQ(f.calls, std::vector<juce::String> { "select 0" });
}

// How much of pixel column `column` the span from..to covers.
float coverage(int column, float from, float to)
{
    // The overlap of from..to with the pixel span [column, column + 1], clamped to 0..1. For
    // example, column 74 against 73.5..77.5 gives min(77.5, 75) − max(73.5, 74) = 1.
    return juce::jlimit(0.0f, 1.0f, std::min(to, static_cast<float>(column + 1)) - std::max(from, static_cast<float>(column)));
}

// The colour that a playhead mark at x of weight `weight` gives the pixel column `column` that
// was `under`: a white bar 4 wide, then an accent line 1.5 wide, both centred on x.
juce::Colour markedPixel(juce::Colour under, juce::Colour accent, float x, int column, float weight)
{
    // Composites the white bar at 0.7 × weight × its coverage, then the accent line at 0.95 ×
    // weight × its coverage, on top of the unmarked colour.
    return under.overlaidWith(juce::Colours::white.withAlpha(0.7f * weight * coverage(column, x - 2.0f, x + 2.0f)))
        .overlaidWith(accent.withAlpha(0.95f * weight * coverage(column, x - 0.75f, x + 0.75f)));
}

TEST(Waveform, DrawsALoopedSampleWithItsHandlesAndTwoSoundingVoices)
{
    for (const bool dark : { false, true })
    {
        WaveformFixture f;
        f.theme.dark = dark;
        constexpr int width = 420, frames = 44100;
        f.view.setBounds(0, 0, width, viewHeight);
        auto& p = *f.processor;
        // The processor is prepared at 44100 Hz before any block is rendered.
        p.prepareToPlay(44100, 512);
        // Swelling from 0 to 0.9 over its length, so that the overview's columns differ.
        f.loadTone(0, "Looped Tone.wav", frames, forwardLoop(11025, 33074), [](int, int frame) {   // loop 0.25 .. 0.75
            return (frame % 2 == 0 ? 0.9f : -0.9f) * static_cast<float>(frame) / static_cast<float>(frames);
        });
        // The file's loop metadata switches the layer's loop on when it loads.
        ASSERT_GE(p.param(0, "loop"), 0.5f);
        // The crossfade value is in milliseconds: 200 ms at 44100 Hz is 8820 frames, so the fade
        // starts at 0.75 − 0.2 = 0.55.
        p.setParam(0, "crossfade", 200.0f);   // 8820 frames before the loop end

        // Note 60 plays at the file's speed, note 48 at half. After 28665 frames the first is
        // halfway through the crossfade (partner at 0.35, weight 0.5); the second is at 0.325.
        constexpr int rendered = 28665;
        processBlock(p, { { 0, juce::MidiMessage::noteOn(1, 60, 1.0f) }, { 0, juce::MidiMessage::noteOn(1, 48, 1.0f) } },
                     512);
        // Renders the remaining frames in 512-frame blocks and shortens the last to 505, so
        // exactly 28665 frames are played (55 × 512 + 505).
        for (int done = 512; done < rendered; done += 512)
            processBlock(p, {}, std::min(512, rendered - done));

        const auto playheads = p.getPlayheads(*p.getSample(0));
        std::vector<KestruneProcessor::Playhead> sounding;
        for (const auto& playhead : playheads)
            if (playhead.active)
                sounding.push_back(playhead);
        ASSERT_EQ(sounding.size(), 2u);
        // Ordered by position, so `first` is the full-speed voice at 0.65 and `second` the
        // half-speed one at 0.325 (14332.5/44100).
        const auto& first = sounding[0].position > sounding[1].position ? sounding[0] : sounding[1];
        const auto& second = sounding[0].position > sounding[1].position ? sounding[1] : sounding[0];
        constexpr float step = 1.0f / 4095.0f;   // the playhead word's resolution
        EXPECT_NEAR(first.position, 0.65f, 2 * step);
        EXPECT_NEAR(first.crossfadePosition, 0.35f, 2 * step);
        EXPECT_NEAR(first.crossfadeMix, 0.5f, 0.01f);
        EXPECT_NEAR(second.position, 0.325f, 2 * step);
        EXPECT_EQ(second.crossfadeMix, 0.0f);

        const auto image = f.view.createComponentSnapshot(f.view.getLocalBounds());
        savePicture(image, dark ? "waveform-looped-dark" : "waveform-looped-light");

        // Row 25 lies below the file-name tag and above the overview; 6 pixels right of each mark
        // no mark reaches. Each mark sits where its voice's published position puts it.
        constexpr int row = 25;
        const struct
        {
            float position, weight;
        } marks[] = {
            { first.position, (1.0f - first.crossfadeMix) * first.level },
            { first.crossfadePosition, first.crossfadeMix * first.level },
            { second.position, second.level },
        };
        for (const auto& mark : marks)
        {
            const float x = xAt(mark.position, width);
            // The reference colour is sampled 6 pixels to the right, where no mark reaches, so it
            // holds whatever the mark was drawn over.
            const auto under = image.getPixelAt(static_cast<int>(x) + 6, row);
            for (int column = static_cast<int>(x) - 1; column <= static_cast<int>(x) + 1; ++column)
                EXPECT_LE(colourDistance(image.getPixelAt(column, row),
                                         markedPixel(under, f.theme.accent(), x, column, mark.weight)), 6)
                    << "mark at " << mark.position << ", column " << column << (dark ? ", dark" : "");
            // The centre column must differ clearly from the reference, so a mark that was never
            // drawn cannot pass within the tolerance above.
            EXPECT_GT(colourDistance(image.getPixelAt(static_cast<int>(x), row), under), 30) << mark.position;
        }
        // Without a crossfade the partner's weight is 0: no mark at its position, 0.
        EXPECT_EQ(second.crossfadePosition, 0.0f);
        // Columns 10 and 16 of the row match, so nothing is drawn at position 0 for the
        // zero-weight partner.
        EXPECT_LE(colourDistance(image.getPixelAt(10, row), image.getPixelAt(16, row)), 3);

        // Loop lines, the triangles of the sample handles, the shaded loop region, the overview.
        const auto loopStartX = static_cast<int>(xAt(0.25f, width));
        EXPECT_LE(colourDistance(image.getPixelAt(loopStartX, row),
                                 image.getPixelAt(loopStartX - 4, row).overlaidWith(f.theme.orange().withAlpha(0.95f))), 6);
        // The sample-start and sample-end triangles sit at the bottom-left and bottom-right of the
        // view.
        EXPECT_LE(colourDistance(image.getPixelAt(10, viewHeight - 6), f.theme.sampleStart()), 2);
        EXPECT_LE(colourDistance(image.getPixelAt(width - 10, viewHeight - 10), f.theme.sampleEnd()), 2);
        const auto outside = image.getPixelAt(loopStartX - 4, 20);
        // Inside the loop the background is tinted with orange at 0.08 compared with the same row
        // outside it.
        EXPECT_LE(colourDistance(image.getPixelAt(loopStartX + 4, 20), outside.overlaidWith(f.theme.orange().withAlpha(0.08f))), 3);
        // Each overview column reaches A v above and below the centre line (A = 26 here), v the
        // sample's overview value for that column.
        const auto wave = juce::Colour(dark ? 0xffa4c979 : 0xff2a5e9a).withAlpha(0.78f);
        const auto& peaks = p.getSample(0)->peaks;
        for (const int i : { 40, 180, 240, 380 })
        {
            // Overview values are indexed by scaling the column by 1024/400; for example, column
            // 180 reads peaks[460].
            const float v = peaks[static_cast<size_t>(i * 1024 / 400)];
            const float top = 50.0f - 26.0f * v, bottom = 50.0f + 26.0f * v;
            const int x = 10 + i;
            const auto above = image.getPixelAt(x, static_cast<int>(top) - 2);
            // The pixel just above the wave's top matches the one two rows up, while the pixels
            // just inside its top and bottom show the wave colour over that background.
            EXPECT_LE(colourDistance(image.getPixelAt(x, static_cast<int>(top) - 1), above), 2) << i;
            EXPECT_LE(colourDistance(image.getPixelAt(x, static_cast<int>(top) + 1), above.overlaidWith(wave)), 8) << i;
            EXPECT_LE(colourDistance(image.getPixelAt(x, static_cast<int>(bottom) - 1), above.overlaidWith(wave)), 8) << i;
            EXPECT_GT(colourDistance(image.getPixelAt(x, static_cast<int>(bottom) + 1), above.overlaidWith(wave)), 8) << i;
        }

        // The file name sits in its tag, in the muted text colour.
        const auto tagFont = kestrune::editorFont(10.0f);
        // The tag is the text's width rounded up, plus 10 pixels. The ink must start at least 3
        // pixels into it and end within it.
        const int tagWidth = static_cast<int>(std::ceil(textWidth(tagFont, "Looped Tone.wav"))) + 10;
        const auto ink = inkBox(image, { 12, 3, tagWidth + 4, 13 }, f.theme.mutedText(), image.getPixelAt(13, 9));
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.getX(), 15);
        EXPECT_LE(ink.getRight(), 12 + tagWidth);
        EXPECT_NEAR(ink.getWidth(), textWidth(tagFont, "Looped Tone.wav"), 4.0f);
    }
}

// When a layer has no sample, the view shows a hint if nothing was ever chosen. If a saved path is
// missing, it shows the file name after the last separator, whether the path is a library-relative
// path or a Windows absolute path.
TEST(Waveform, WithoutASampleSaysWhatToDoOrWhatIsMissing)
{
    struct Case
    {
        const char* what;
        const char* library;
        const char* relative;
        const char* absolute;
        const char* text;
    };
    const Case cases[] = {
        { "empty", "", "", "", "DROP A SAMPLE HERE  /  OR CLICK LOAD" },
        { "missing library sample", "Factory", "Drums/Kick 01.wav", "", "MISSING: Kick 01.wav  /  CHECK LIBRARY" },
        { "missing Windows path", "", "", "C:\\Samples\\Drums\\kick.wav", "MISSING: kick.wav  /  CHECK LIBRARY" },
    };

    for (const auto& c : cases)
    {
        WaveformFixture f;
        constexpr int width = 420;
        f.view.setBounds(0, 0, width, viewHeight);
        auto& p = *f.processor;

        // A project saved on another computer, reopened here.
        juce::MemoryBlock blob;
        // The state is serialised, the layer-0 sample attributes are rewritten and the state is
        // reloaded. None of the named files exists here, so the layer ends up without a sample.
        p.getStateInformation(blob);
        auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
        ASSERT_NE(xml, nullptr);
        xml->setAttribute(kestrune::state::libraryAttribute(0), c.library);
        xml->setAttribute(kestrune::state::relativeAttribute(0), c.relative);
        xml->setAttribute(kestrune::state::sampleAttribute(0), c.absolute);
        juce::AudioProcessor::copyXmlToBinary(*xml, blob);
        p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        ASSERT_EQ(p.getSample(0), nullptr) << c.what;

        const auto image = f.view.createComponentSnapshot(f.view.getLocalBounds());
        savePicture(image, juce::String("waveform-") + juce::String(c.what).replaceCharacter(' ', '-'));

        // The text, in the muted colour, is one centred line as wide as the expected words.
        const juce::Rectangle<int> textArea(12, 12, width - 24, viewHeight - 24);
        // Looks for muted-text ink inside the inner area, compared against the background sampled
        // at (210, 20).
        const auto ink = inkBox(image, textArea, f.theme.mutedText(), image.getPixelAt(width / 2, 20));
        ASSERT_FALSE(ink.isEmpty()) << c.what;
        EXPECT_NEAR(ink.getWidth(), textWidth(kestrune::editorFont(11.0f), c.text), 4.0f) << c.what;
        // The message is centred in both directions and no taller than one line.
        EXPECT_NEAR(ink.getCentreX(), width / 2, 3) << c.what;
        EXPECT_NEAR(ink.getCentreY(), viewHeight / 2, 4) << c.what;
        EXPECT_LE(ink.getHeight(), 12) << c.what;
    }
}
} // namespace
