/*
 * Tests the on-screen keyboard's shading and labels and the mapping strip above it, whose three
 * rows of markers (HIGH, ROOT, LOW) set a layer's key range by dragging. Each test builds a fresh
 * KeyboardFixture and drives the strip's mouse handlers directly with synthetic events. Results
 * are read back through processor parameters, the GestureRecorder and component snapshots. Layer
 * index 0 uses parameter IDs starting with "1" and index 1 uses "2". Scrolling happens only while
 * the message loop runs, so those tests dispatch it for a bounded time.
 */
#include "editor/EditorFonts.h"
#include "EditorTesting.h"
#include "editor/Keyboard.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace kestrune::test;

// The strip's 42 pixels hold three 14-pixel rows, and the strip and keyboard share the same width
// from x 0.
constexpr int stripWidth = 1050, stripHeight = 42, keyboardHeight = 72;

// The keyboard and strip as the editor sets them up, sharing their x origin and width.
struct KeyboardFixture : ProcessorFixture
{
    KestruneTheme theme;
    // Declaration order matters: the theme and keyboard must exist before the strip, which takes
    // references to both. The recorder comes last, after the processor from the base fixture.
    KestruneKeyboard keyboard { *processor, theme };
    KestruneKeyboardMapping strip { *processor, keyboard, theme };
    GestureRecorder recorder { *processor };

    KeyboardFixture()
    {
        keyboard.setAvailableRange(0, 127);
        keyboard.setKeyWidth(35.5f);
        keyboard.setBounds(0, 0, stripWidth, keyboardHeight);
        // Key 36 is the starting view, which the scrolling tests count from.
        keyboard.setLowestVisibleKey(36);
        strip.setBounds(0, 0, stripWidth, stripHeight);
        // These starting ranges are what the test cases assume: layer index 0 is 60 / 64 / 72 and
        // layer index 1 is 48 / 55 / 84.
        setRange(0, 60, 64, 72);
        setRange(1, 48, 55, 84);
        applyKeyColours();
    }

    // The values are MIDI note numbers passed as floats.
    void setRange(int layer, int low, int root, int high)
    {
        processor->setParam(layer, "keylo", static_cast<float>(low));
        processor->setParam(layer, "root", static_cast<float>(root));
        processor->setParam(layer, "keyhi", static_cast<float>(high));
    }

    // The value is truncated to an int.
    int key(int layer, const char* name) const { return static_cast<int>(processor->param(layer, name)); }

    // The key colours the editor gives the keyboard with each scheme.
    void applyKeyColours()
    {
        using K = juce::MidiKeyboardComponent;
        // The colours are set once, so a test that changes theme.dark must call this again.
        keyboard.setColour(K::whiteNoteColourId, juce::Colour(theme.dark ? 0xffe5e3cf : 0xfffff9e9));
        keyboard.setColour(K::blackNoteColourId, juce::Colour(theme.dark ? 0xff555b5a : 0xff3b3832));
        keyboard.setColour(K::textLabelColourId, juce::Colour(theme.dark ? 0xff18231d : 0xff302d29));
    }

    float centre(int note) const { return keyboard.getRectangleForKey(note).getCentreX(); }

    // The centre is clamped so that a 48-pixel marker box stays inside the strip. A centre of 10
    // gives 24, and 1040 gives 1026.
    float marker(int note) const
    {
        const float c = centre(note);
        return c < 24.0f ? 24.0f : std::min(c, static_cast<float>(stripWidth) - 24.0f);
    }

    // These call the strip's handlers directly, so no window or display is needed.
    void press(float x, float y) { strip.mouseDown(mouseAt(strip, { x, y })); }
    void drag(float x, float y) { strip.mouseDrag(mouseAt(strip, { x, y })); }
    void release(float x, float y) { strip.mouseUp(mouseAt(strip, { x, y })); }
};

// Row 0 is HIGH, 1 is ROOT and 2 is LOW, with centres at y 7, 21 and 35.
float rowY(int row)
{
    return 14.0f * static_cast<float>(row) + 7.0f;
}

// Runs the message loop until `done` or `milliseconds` have passed.
template <typename Condition>
bool dispatchUntil(Condition done, int milliseconds)
{
    // The loop runs in 20 ms slices. The condition is checked once more at the end, so a condition
    // met during the last slice still counts.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    return done();
}

TEST(Keyboard, ShadesKeysOutsideTheRangeAndMarksTheRoot)
{
    struct Case
    {
        int root;
        bool dark;
    };
    // Root 64 is a white key in the light scheme, and 66 is a black key in the dark scheme.
    for (const auto& c : { Case { 64, false }, Case { 66, true } })   // a white and a black root key
    {
        KeyboardFixture f;
        f.theme.dark = c.dark;
        f.applyKeyColours();
        f.processor->setParam(0, "root", static_cast<float>(c.root));
        const auto image = f.keyboard.createComponentSnapshot(f.keyboard.getLocalBounds());
        savePicture(image, "keyboard-root-" + juce::String(c.root));

        // White keys probed left of their label and below the black keys, black keys in their middle.
        const auto whitePixel = [&](int note) {
            const auto r = f.keyboard.getRectangleForKey(note);
            return image.getPixelAt(static_cast<int>(r.getX()) + 5, keyboardHeight - 14);
        };
        const auto blackPixel = [&](int note) {
            const auto r = f.keyboard.getRectangleForKey(note);
            return image.getPixelAt(static_cast<int>(r.getCentreX()), static_cast<int>(r.getHeight() / 3));
        };
        // Keys outside the range are expected to show the key colour under black at 30 % opacity.
        const auto shaded = [](juce::Colour key) { return key.overlaidWith(juce::Colours::black.withAlpha(0.3f)); };

        const auto white = f.keyboard.findColour(juce::MidiKeyboardComponent::whiteNoteColourId);
        // Keys 60 and 72 are the range's LOW and HIGH, so they are unshaded, while 59 lies just
        // below it.
        EXPECT_LE(colourDistance(whitePixel(60), white), 1);
        EXPECT_LE(colourDistance(whitePixel(72), white), 1);
        EXPECT_LE(colourDistance(whitePixel(59), shaded(white)), 2);
        // Black key 73 lies above the range and 70 inside it. The second check makes sure the
        // shading differs visibly, not merely within tolerance.
        EXPECT_LE(colourDistance(blackPixel(73), shaded(blackPixel(70))), 2);
        EXPECT_GT(colourDistance(blackPixel(73), blackPixel(70)), 5);

        // The root bar: a dark frame 7 pixels tall at the key's bottom, the root colour inside.
        const auto r = f.keyboard.getRectangleForKey(c.root);
        // The point is 3.5 pixels above the key's bottom, the middle of the 7-pixel bar. For a key
        // reaching y 72 that is row 68.
        const int barMiddle = static_cast<int>(r.getBottom() - 3.5f);
        EXPECT_LE(colourDistance(image.getPixelAt(static_cast<int>(r.getCentreX()), barMiddle), f.theme.rootKey()), 2);
        EXPECT_LE(colourDistance(image.getPixelAt(static_cast<int>(r.getCentreX()), static_cast<int>(r.getBottom()) - 1),
                                 juce::Colour(0xff101716)), 3);

        // Our label on the C keys, above the bar; none on D.
        const auto labelColour = f.keyboard.findColour(juce::MidiKeyboardComponent::textLabelColourId);
        const auto labelArea = [&](int note) {
            const auto k = f.keyboard.getRectangleForKey(note).toNearestInt();
            // Below the black keys (70 % of the height), clear of the lines between keys.
            return k.withTop(51).withTrimmedLeft(2).withTrimmedRight(2);
        };
        const auto ink = inkBox(image, labelArea(60), labelColour, white);
        ASSERT_FALSE(ink.isEmpty());
        // The label's lowest ink row must end at y 64 or above, which keeps it above the 7-pixel
        // bar.
        EXPECT_LE(ink.getBottom(), keyboardHeight - 9 + 1);
        EXPECT_NEAR(ink.getCentreX(), f.centre(60), 2.0f);
        // D (62) gets no label, so no ink is found there.
        EXPECT_TRUE(inkBox(image, labelArea(62), labelColour, white).isEmpty());
    }
}

TEST(KeyboardMapping, PressGrabsOnlyTheMarkerOfItsRowWithin25Pixels)
{
    struct Case
    {
        const char* what;
        int markerKey;   // of layer 1's range 60 / 64 / 72
        float dx, y;
        int expected;
    };
    // Hits count up to 25 pixels from the marker, so 25.5 misses. A y of 60 lies below the
    // 42-pixel strip and counts as LOW, and -5 lies above and counts as HIGH.
    const Case cases[] = {
        { "on LOW", 60, 0, rowY(2), 2 },
        { "25 pixels right of LOW", 60, 25, rowY(2), 2 },
        { "25.5 pixels right of LOW", 60, 25.5f, rowY(2), -1 },
        { "25 pixels left of HIGH", 72, -25, rowY(0), 0 },
        { "on ROOT", 64, 0, rowY(1), 1 },
        { "LOW's marker in the HIGH row", 60, 0, rowY(0), -1 },
        { "below the strip counts as the LOW row", 60, 0, 60, 2 },
        { "above the strip counts as the HIGH row", 72, 0, -5, 0 },
    };
    // These are indexed by the marker number that getDragMarker returns: 0 HIGH, 1 ROOT, 2 LOW.
    const char* const ids[] = { "1keyhi", "1root", "1keylo" };

    for (const auto& c : cases)
    {
        KeyboardFixture f;
        const float x = f.marker(c.markerKey) + c.dx;
        f.press(x, c.y);
        EXPECT_EQ(f.strip.getDragMarker(), c.expected) << c.what;
        f.release(x, c.y);
        EXPECT_EQ(f.strip.getDragMarker(), -1) << c.what;

        using Gestures = decltype(f.recorder.gestures);
        // A miss records nothing, while a grab records one begin and one end of that marker's
        // parameter.
        const auto gestures = c.expected < 0 ? Gestures {}
                                             : Gestures { { ids[c.expected], true }, { ids[c.expected], false } };
        EXPECT_EQ(f.recorder.gestures, gestures) << c.what;
        EXPECT_EQ(f.key(0, "keylo"), 60) << c.what;   // a press alone moves nothing
    }
}

TEST(KeyboardMapping, DraggedMarkersSnapToKeysWithinTheirLimits)
{
    struct Case
    {
        const char* what;
        int row;
        std::function<float(const KeyboardFixture&)> targetX;
        int expected;
    };
    const auto onKey = [](int note) { return [note](const KeyboardFixture& f) { return f.centre(note); }; };
    // LOW and HIGH cannot cross each other, but ROOT may leave the range. A pointer exactly
    // halfway between two key centres snaps to the lower key, and half a pixel further snaps to
    // the upper.
    const Case cases[] = {
        { "LOW within the range", 2, onKey(66), 66 },
        { "LOW stops at HIGH", 2, onKey(80), 72 },
        { "HIGH within the range", 0, onKey(76), 76 },
        { "HIGH stops at LOW", 0, onKey(50), 60 },
        { "ROOT below the range", 1, onKey(40), 40 },
        { "ROOT above the range", 1, onKey(84), 84 },
        { "halfway between two keys, the lower", 1, [](const KeyboardFixture& f) { return (f.centre(64) + f.centre(65)) / 2; }, 64 },
        { "just past halfway, the upper", 1, [](const KeyboardFixture& f) { return (f.centre(64) + f.centre(65)) / 2 + 0.5f; }, 65 },
    };
    const char* const keys[] = { "keyhi", "root", "keylo" };
    const int layer2Keys[] = { 84, 55, 48 };

    for (const auto& c : cases)
    {
        KeyboardFixture f;
        // The drag starts on the marker of the parameter's current value, so the grab always hits.
        const float from = f.marker(f.key(0, keys[c.row]));
        const float to = c.targetX(f);
        f.press(from, rowY(c.row));
        f.drag((from + to) / 2, rowY(c.row) + 20);   // rows do not matter once grabbed
        f.drag(to, rowY(c.row));
        EXPECT_EQ(f.key(0, keys[c.row]), c.expected) << c.what;
        f.release(to, rowY(c.row));

        const decltype(f.recorder.gestures) expected { { juce::String("1") + keys[c.row], true },
                                                       { juce::String("1") + keys[c.row], false } };
        EXPECT_EQ(f.recorder.gestures, expected) << c.what;
        // The targets lie within the view, so nothing scrolls.
        EXPECT_EQ(f.keyboard.getLowestVisibleKey(), 36) << c.what;
        // Layer index 1 keeps its starting keys.
        EXPECT_EQ(f.key(1, keys[c.row]), layer2Keys[c.row]) << c.what;
    }
}

TEST(KeyboardMapping, HoldingAMarkerAtAnEdgeScrollsTheKeyboard)
{
    for (const float x : { stripWidth - 5.0f, 5.0f })
    {
        KeyboardFixture f;
        // Holding 5 pixels from the right edge scrolls up, and from the left edge scrolls down.
        const int direction = x > stripWidth / 2 ? 1 : -1;
        f.press(f.marker(64), rowY(1));
        f.drag(x, rowY(1));
        const int rootBefore = f.key(0, "root");

        const auto scrolledTwice = [&] { return f.keyboard.getLowestVisibleKey() == 36 + 2 * direction; };
        ASSERT_TRUE(dispatchUntil(scrolledTwice, 2000)) << x;
        // The marker keeps to the key nearest the pointer as the keys move under it.
        EXPECT_GT((f.key(0, "root") - rootBefore) * direction, 0) << x;
        // The pointer x is clamped to 1 .. stripWidth - 1. An 18-pixel limit is just over half of
        // the 35.5-pixel key width, so the root must be the key under the pointer.
        EXPECT_LE(std::abs(f.centre(f.key(0, "root")) - std::min(std::max(x, 1.0f), stripWidth - 1.0f)), 18.0f) << x;

        f.release(x, rowY(1));
        const int lowest = f.keyboard.getLowestVisibleKey();
        // Nothing ends this wait early, so the loop runs the full 250 ms for any late scroll steps
        // to show up.
        dispatchUntil([] { return false; }, 250);
        EXPECT_EQ(f.keyboard.getLowestVisibleKey(), lowest) << "stopped by the release";
    }
}

TEST(KeyboardMapping, ChangingLayerMidDragEndsTheDragOnTheOldLayer)
{
    KeyboardFixture f;
    f.press(f.marker(64), rowY(1));
    f.drag(stripWidth - 5.0f, rowY(1));   // scrolling
    // The test waits for a real scroll, so the layer changes while the strip is scrolling.
    ASSERT_TRUE(dispatchUntil([&] { return f.keyboard.getLowestVisibleKey() > 36; }, 2000));
    const int root0 = f.key(0, "root");

    // Switching layers must end the gesture on layer index 0 and stop the drag. The drag and
    // release that follow touch neither layer and record no gesture.
    f.strip.setLayer(1);
    EXPECT_EQ(f.strip.getLayer(), 1);
    EXPECT_EQ(f.strip.getDragMarker(), -1);
    const decltype(f.recorder.gestures) expected { { "1root", true }, { "1root", false } };
    EXPECT_EQ(f.recorder.gestures, expected);

    const int lowest = f.keyboard.getLowestVisibleKey();
    dispatchUntil([] { return false; }, 250);
    EXPECT_EQ(f.keyboard.getLowestVisibleKey(), lowest) << "scrolling stopped";

    f.drag(f.centre(50), rowY(1));
    f.release(f.centre(50), rowY(1));
    EXPECT_EQ(f.key(0, "root"), root0);
    EXPECT_EQ(f.key(1, "root"), 55);
    EXPECT_EQ(f.recorder.gestures, expected);
}

TEST(KeyboardMapping, AStripClosedMidDragEndsItsGestureAndScrolling)
{
    KeyboardFixture f;
    auto strip = std::make_unique<KestruneKeyboardMapping>(*f.processor, f.keyboard, f.theme);
    strip->setBounds(0, 0, stripWidth, stripHeight);
    strip->mouseDown(mouseAt(*strip, { f.marker(72), rowY(0) }));
    strip->mouseDrag(mouseAt(*strip, { stripWidth - 5.0f, rowY(0) }));
    // Destroying the strip mid-drag must end its gesture and stop the scrolling it started.
    strip.reset();

    const decltype(f.recorder.gestures) expected { { "1keyhi", true }, { "1keyhi", false } };
    EXPECT_EQ(f.recorder.gestures, expected);
    dispatchUntil([] { return false; }, 250);
    EXPECT_EQ(f.keyboard.getLowestVisibleKey(), 36);
    f.keyboard.setLowestVisibleKey(40);   // no longer reaches the strip
    // This dispatch gives any message still aimed at the destroyed strip time to arrive during the
    // test.
    dispatchUntil([] { return false; }, 50);
}

TEST(KeyboardMapping, DrawsBothLayersWithTheSelectedOneOnTop)
{
    struct Case
    {
        bool dark;
        int selected;
    };
    for (const auto& c : { Case { false, 0 }, Case { true, 1 } })
    {
        KeyboardFixture f;
        f.theme.dark = c.dark;
        // With layer index 1 spanning 0 to 127, its LOW and HIGH markers sit clamped at the
        // strip's edges with arrows.
        f.setRange(1, 0, 55, 127);   // layer 2's LOW and HIGH scrolled out of view
        f.strip.setLayer(c.selected);
        const auto image = f.strip.createComponentSnapshot(f.strip.getLocalBounds());
        savePicture(image, juce::String("mapping-layer") + juce::String(c.selected + 1) + (c.dark ? "-dark" : "-light"));

        const juce::Colour rowColours[] = { f.theme.highKey(), f.theme.rootKey(), f.theme.lowKey() };
        const char* const keys[] = { "keyhi", "root", "keylo" };
        const char* const labels[] = { "HIGH", "ROOT", "LOW" };
        const auto font = kestrune::editorFont(9.0f, true);
        const auto background = juce::Colour(c.dark ? 0xff263531 : 0xffd5c5a4);
        const auto range = juce::Colour(c.dark ? 0xff617567 : 0xfffff9e9).withAlpha(c.dark ? 0.22f : 0.45f);
        const float lowX = f.marker(f.key(c.selected, "keylo")), highX = f.marker(f.key(c.selected, "keyhi"));

        for (const int layer : { 0, 1 })
        {
            const bool selected = layer == c.selected;
            for (int row = 0; row < 3; ++row)
            {
                const int note = f.key(layer, keys[row]);
                const float m = f.marker(note);
                // Each box is 48 by 13 pixels, centred on the marker, with its top 1 pixel into
                // its 14-pixel row.
                const auto box = juce::Rectangle<float>(m - 24.0f, 14.0f * static_cast<float>(row) + 1.0f, 48.0f, 13.0f)
                                     .toNearestInt();
                // Box colour just inside its left edge, clear of the text, over the range bar or not.
                const int probeX = box.getX() + 3;
                const auto fill = image.getPixelAt(probeX, box.getCentreY());
                // The probe is over the range bar only between the selected layer's LOW and HIGH
                // markers.
                const bool overRange = probeX >= std::min(lowX, highX) && probeX < std::max(lowX, highX);
                const auto under = overRange ? background.overlaidWith(range) : background;
                // The selected layer's boxes are drawn at 0.96 opacity and the other layer's at
                // 0.36.
                EXPECT_LE(colourDistance(fill, under.overlaidWith(rowColours[row].withAlpha(selected ? 0.96f : 0.36f))), 3)
                    << layer << " " << labels[row];

                // The other layer's labels carry its number, and markers whose key is off an edge
                // get an arrow. For example, with layer index 0 selected, layer index 1's LOW
                // reads "< LOW2".
                juce::String text(labels[row]);
                if (! selected)
                    text << (layer + 1);
                if (f.centre(note) < 24.0f)
                    text = "< " + text;
                else if (f.centre(note) > stripWidth - 24.0f)
                    text << " >";
                const auto textColour = selected ? juce::Colour(c.dark ? 0xff17211c : 0xfffff9ec)
                                                 : juce::Colour(c.dark ? 0xffc4d0bd : 0xff675a4d);
                // The ink is measured against the fill actually drawn.
                const auto ink = inkBox(image, box.reduced(3, 0), textColour, fill);   // clear of the corners
                ASSERT_FALSE(ink.isEmpty()) << text;
                // The text must be about as wide as JUCE lays it out and centred on the marker.
                EXPECT_NEAR(ink.getWidth(), textWidth(font, text), 4.0f) << text;
                EXPECT_NEAR(ink.getCentreX(), m, 3.0f) << text;
            }
        }

        // The selected range is shaded between its LOW and HIGH, not beyond them.
        if (highX - lowX > 200.0f && highX < stripWidth - 100)
        {
            // Only the light case runs this: layer index 0's markers are roughly 249 pixels apart
            // and HIGH sits near x 763. In the dark case, HIGH of layer index 1 is clamped to
            // 1026, which fails the test above. The probe at y 3 lies midway between ROOT and
            // HIGH, between their boxes.
            const int gapX = static_cast<int>((f.marker(f.key(c.selected, "root")) + highX) / 2);
            EXPECT_LE(colourDistance(image.getPixelAt(gapX, 3), background.overlaidWith(range)), 2);
            // Sixty pixels right of HIGH lies outside the range, so only the plain background
            // shows.
            EXPECT_LE(colourDistance(image.getPixelAt(static_cast<int>(highX) + 60, 3), background), 2);
        }
    }
}
} // namespace
