/*
 * Draws the on-screen keyboard with the selected layer's key range shaded and its root key barred,
 * and runs the marker strip above it that sets a layer's keylo, root and keyhi parameters by
 * dragging. Both read those values through processor.param at paint time, so a repaint is enough
 * to show a change. A drag starts in mouseDown, which opens a change gesture on the grabbed
 * marker's parameter. mouseDrag and the scroll timer each snap that marker to the visible key
 * nearest the pointer, and endDrag closes the gesture. The strip repaints whenever the keyboard
 * broadcasts a change, such as a scroll.
 */
#include "editor/Keyboard.h"

#include "editor/EditorFonts.h"

#include <cmath>

namespace
{
// Returns the first ARGB value when theme.dark is set, else the second.
juce::Colour pick(const KestruneTheme& theme, juce::uint32 darkArgb, juce::uint32 lightArgb)
{
    return juce::Colour(theme.dark ? darkArgb : lightArgb);
}

// Marker indices into keys and labels, which are also the strip's rows from the top: HIGH is row
// 0, ROOT row 1 and LOW row 2. Each row is rowHeight pixels tall, so a click's y picks the row.
constexpr int highMarker = 0, lowMarker = 2;
constexpr int rowHeight = 14;
constexpr float markerInset = 24.0f;   // a marker's centre stays this far inside the strip
constexpr float grabReach = 25.0f;     // horizontal pixels from a marker that still grab it
constexpr float scrollZone = 15.0f;    // a drag this close to either end scrolls the keyboard
// The timer scrolls one key per tick, so this is keys per second while the pointer stays in a
// scroll zone.
constexpr int scrollRateHz = 12;

int truncatedKey(float value)
{
    return static_cast<int>(value);
}
} // namespace

// The base class plays into the processor's keyboardState, so notes clicked here go through that
// shared state.
KestruneKeyboard::KestruneKeyboard(KestruneProcessor& owner, const KestruneTheme& editorTheme)
    : juce::MidiKeyboardComponent(owner.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard),
      processor(owner),
      theme(editorTheme)
{
}

KestruneKeyboard::~KestruneKeyboard() = default;

void KestruneKeyboard::drawWhiteNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                     bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    // JUCE's own label would sit where the root bar goes; ours is drawn above it.
    juce::MidiKeyboardComponent::drawWhiteNote(note, g, area, isDown, isOver, lineColour,
                                               juce::Colours::transparentBlack);
    // Range marks are drawn over the base key, before the label, so the label stays readable on a
    // shaded key.
    drawRangeMarks(note, g, area);

    // Keys whose text is empty get only the base drawing and the range marks.
    const auto text = getWhiteNoteText(note);
    if (text.isEmpty())
        return;
    g.setColour(textColour);
    // The font is 90% of the key width, capped at 12, and narrowed horizontally to 80%. For
    // example, a 10-pixel key gives a 9-point font.
    g.setFont(kestrune::editorFont(std::min(0.9f * getKeyWidth(), 12.0f)).withHorizontalScale(0.8f));
    // The text box stops 9 pixels short of the key's bottom, which leaves room for the 7-pixel
    // root bar. The max calls hold sizes at zero instead of negative on very small keys.
    g.drawText(text,
               juce::Rectangle<float>(area.getX() + 1.0f, area.getY(), std::max(0.0f, area.getWidth() - 1.0f),
                                      std::max(0.0f, area.getHeight() - 9.0f)),
               juce::Justification::centredBottom, false);
}

void KestruneKeyboard::drawBlackNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                     bool isOver, juce::Colour noteFillColour)
{
    // Black keys get the base drawing and then the same marks, but no label.
    juce::MidiKeyboardComponent::drawBlackNote(note, g, area, isDown, isOver, noteFillColour);
    drawRangeMarks(note, g, area);
}

void KestruneKeyboard::drawRangeMarks(int note, juce::Graphics& g, juce::Rectangle<float> area) const
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // A note is in range when keylo <= note <= keyhi after truncation. Keys outside it get a 30%
    // black veil inset by one pixel.
    if (note < truncatedKey(processor.param(layer, "keylo")) || note > truncatedKey(processor.param(layer, "keyhi")))
    {
        g.setColour(juce::Colours::black.withAlpha(0.3f));
        g.fillRect(x + 1.0f, y + 1.0f, std::max(0.0f, w - 2.0f), std::max(0.0f, h - 2.0f));
    }

    if (note == truncatedKey(processor.param(layer, "root")))
    {
        // The root bar takes the bottom 7 pixels of the key, or the whole key when it is shorter.
        // A fixed-colour base is drawn first, with the rootKey colour inset 1.5 pixels inside it.
        const float top = y + std::max(0.0f, h - 7.0f);
        const float barHeight = std::max(0.0f, y + h - top);
        g.setColour(juce::Colour(0xff101716));
        g.fillRoundedRectangle(x + 1.0f, top, std::max(0.0f, w - 2.0f), barHeight, 1.5f);
        g.setColour(theme.rootKey());
        g.fillRoundedRectangle(x + 2.5f, top + 1.5f, std::max(0.0f, w - 2.0f - 3.0f), std::max(0.0f, barHeight - 3.0f),
                               1.0f);
    }
}

// Both arrays are indexed by marker, so index r names the parameter and the label of row r.
const char* const KestruneKeyboardMapping::keys[3] = { "keyhi", "root", "keylo" };
const char* const KestruneKeyboardMapping::labels[3] = { "HIGH", "ROOT", "LOW" };

KestruneKeyboardMapping::KestruneKeyboardMapping(KestruneProcessor& owner, KestruneKeyboard& keyboardBelow,
                                                 const KestruneTheme& editorTheme)
    : processor(owner), keyboard(keyboardBelow), theme(editorTheme)
{
    setComponentID("keyboardMapping");
    setTooltip("Drag LOW, ROOT or HIGH to a key. Scroll the keyboard to reach other notes.");
    // Registered here and removed in the destructor, so every keyboard broadcast for this object's
    // whole life repaints the strip.
    keyboard.addChangeListener(this);
}

KestruneKeyboardMapping::~KestruneKeyboardMapping()
{
    // Runs before unregistering, so a drag still open at destruction stops the timer and closes
    // its parameter gesture.
    endDrag();
    keyboard.removeChangeListener(this);
}

float KestruneKeyboardMapping::keyCentre(int key) const
{
    return keyboard.getRectangleForKey(key).getCentreX();
}

float KestruneKeyboardMapping::markerPosition(int key) const
{
    const float centre = keyCentre(key);
    // Clamps the key's centre to [markerInset, width - markerInset], so the 48-pixel marker box
    // (24 each side) stays inside the strip. For example, with width 800 a centre of 790 gives
    // 776. A key scrolled out of view parks its marker at the nearer edge.
    return centre < markerInset ? markerInset : std::min(centre, static_cast<float>(getWidth()) - markerInset);
}

// The key a marker stands on, kept inside the keyboard's range (the editor's spans all 128 notes).
int KestruneKeyboardMapping::keyValue(int layerIndex, int marker) const
{
    return juce::jlimit(keyboard.getRangeStart(), keyboard.getRangeEnd(),
                        truncatedKey(processor.param(layerIndex, keys[marker])));
}

juce::AudioProcessorParameter* KestruneKeyboardMapping::markerParameter(int marker) const
{
    // Parameter IDs are the layer number counted from one, followed by the key name; for example,
    // layer 0's LOW is "1keylo". Callers skip the gesture when no parameter is returned.
    return processor.parameter(juce::String(layer + 1) + keys[marker]);
}

void KestruneKeyboardMapping::paint(juce::Graphics& g)
{
    const float width = static_cast<float>(getWidth()), height = static_cast<float>(getHeight());

    g.setColour(pick(theme, 0xff263531, 0xffd5c5a4));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 3.0f);

    // Lights the band between the selected layer's LOW and HIGH. The min and abs calls draw it
    // correctly whichever side each marker lies on.
    const float lowX = markerPosition(keyValue(layer, lowMarker));
    const float highX = markerPosition(keyValue(layer, highMarker));
    g.setColour(pick(theme, 0xff617567, 0xfffff9e9).withAlpha(theme.dark ? 0.22f : 0.45f));
    g.fillRect(std::min(lowX, highX), 1.0f, std::abs(highX - lowX), height - 2.0f);

    const juce::Colour rowColours[3] = { theme.highKey(), theme.rootKey(), theme.lowKey() };
    g.setFont(kestrune::editorFont(9.0f, true));

    // The other layer first, faint, so that the selected layer's markers lie on top.
    for (const int passLayer : { 1 - layer, layer })
    {
        // The passes cover layers 1 - layer and layer, so only layers 0 and 1 are drawn.
        const bool selected = passLayer == layer;
        for (int row = 0; row < 3; ++row)
        {
            const int key = keyValue(passLayer, row);
            const float m = markerPosition(key);
            // Each row's box is 48 x 13, centred on the marker, with its top at 14 * row + 1. The
            // three rows therefore start at y 1, 15 and 29.
            const juce::Rectangle<float> box(m - 24.0f, static_cast<float>(rowHeight * row + 1), 48.0f, 13.0f);
            // The selected layer's markers are nearly opaque, the other layer's are at 36% alpha.
            g.setColour(rowColours[row].withAlpha(selected ? 0.96f : 0.36f));
            g.fillRoundedRectangle(box, 2.0f);

            juce::String text(labels[row]);
            // The other layer's labels carry its number from one; for example, "LOW2" while layer
            // 0 is selected.
            if (! selected)
                text << (passLayer + 1);
            // Scrolled out of view: the marker waits at the edge and points the way to its key.
            const float centre = keyCentre(key);
            // The arrow test uses the unclamped centre, so an arrow appears exactly when
            // markerPosition has parked the marker at an edge.
            if (centre < markerInset)
                text = "< " + text;
            else if (centre > width - markerInset)
                text << " >";

            g.setColour(selected ? pick(theme, 0xff17211c, 0xfffff9ec) : pick(theme, 0xffc4d0bd, 0xff675a4d));
            g.drawText(text, box, juce::Justification::centred, false);
        }
    }
}

void KestruneKeyboardMapping::mouseDown(const juce::MouseEvent& event)
{
    // Only the marker of the row under the pointer can be grabbed.
    const int row = juce::jlimit(0, 2, static_cast<int>(event.position.y / static_cast<float>(rowHeight)));
    // The row is y / 14 clamped to 0..2. For example, a click at y 20 picks ROOT, and clicks below
    // the third row still pick LOW. A click more than grabReach sideways from that row's marker
    // starts no drag, and dragMarker stays -1.
    if (std::abs(event.position.x - markerPosition(keyValue(layer, row))) > grabReach)
        return;

    dragMarker = row;
    lastMouseX = event.position.x;
    // The gesture opens before any value changes, so the host sees the whole drag as one edit;
    // endDrag closes it.
    if (auto* parameter = markerParameter(dragMarker))
        parameter->beginChangeGesture();
}

void KestruneKeyboardMapping::mouseDrag(const juce::MouseEvent& event)
{
    // Drags that did not start on a marker are ignored.
    if (dragMarker < 0)
        return;

    lastMouseX = event.position.x;
    moveDraggedMarker();

    // Within scrollZone of either end the timer starts scrolling the keyboard; moving back inside
    // stops it.
    const bool atEdge = lastMouseX < scrollZone || lastMouseX > static_cast<float>(getWidth()) - scrollZone;
    if (! atEdge)
        stopTimer();
    else if (! isTimerRunning())   // restarting on every event would hold off the next step
        startTimerHz(scrollRateHz);
}

void KestruneKeyboardMapping::mouseUp(const juce::MouseEvent&)
{
    endDrag();
}

void KestruneKeyboardMapping::timerCallback()
{
    if (dragMarker < 0)
        return;

    // Scrolls by one key: down when the last pointer x is in the left zone, up otherwise. The
    // lowest visible key is clamped to 0..127.
    const int step = lastMouseX < scrollZone ? -1 : 1;
    keyboard.setLowestVisibleKey(juce::jlimit(0, 127, keyboard.getLowestVisibleKey() + step));
    // The marker follows the keys that scroll under the pointer.
    moveDraggedMarker();
}

void KestruneKeyboardMapping::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // A scroll moves keys under the markers, so every broadcast from the keyboard redraws the
    // strip.
    repaint();
}

void KestruneKeyboardMapping::setLayer(int newLayer)
{
    // The drag ends before layer changes, so markerParameter still names the old layer's parameter
    // when the gesture closes.
    endDrag();
    layer = newLayer;
    repaint();
}

void KestruneKeyboardMapping::endDrag()
{
    // Returns at once when no drag is open, which lets setLayer and the destructor call it at any
    // time. dragMarker is reset last, after markerParameter has used it.
    if (dragMarker < 0)
        return;
    stopTimer();
    if (auto* parameter = markerParameter(dragMarker))
        parameter->endChangeGesture();
    dragMarker = -1;
}

// Scans every key in the keyboard's range, skips keys lying wholly off the strip, and keeps the
// one whose centre is nearest x.
int KestruneKeyboardMapping::nearestVisibleKey(float mouseX) const
{
    const float width = static_cast<float>(getWidth());
    // A pointer past either end of the strip is measured from one pixel inside that end.
    const float x = std::min(std::max(mouseX, 1.0f), width - 1.0f);

    int nearest = 0;
    float nearestDistance = 0.0f;
    bool found = false;
    for (int key = keyboard.getRangeStart(); key <= keyboard.getRangeEnd(); ++key)
    {
        const auto r = keyboard.getRectangleForKey(key);
        if (r.getRight() < 0.0f || r.getX() > width)
            continue;
        const float distance = std::abs(r.getCentreX() - x);
        if (! found || distance < nearestDistance)   // ascending keys: the lower one wins a tie
        {
            nearest = key;
            nearestDistance = distance;
            found = true;
        }
    }
    // Key 0 when no key is visible.
    return nearest;
}

void KestruneKeyboardMapping::moveDraggedMarker()
{
    // For example, dragging LOW to key 70 while keyhi is 64 sets LOW to 64.
    int key = nearestVisibleKey(lastMouseX);
    // LOW never passes HIGH nor HIGH LOW; both may share a key. ROOT may go anywhere.
    if (dragMarker == lowMarker)
        key = std::min(key, truncatedKey(processor.param(layer, "keyhi")));
    else if (dragMarker == highMarker)
        key = std::max(key, truncatedKey(processor.param(layer, "keylo")));

    // The keyboard repaints too, because its shading and root bar read the same parameters.
    processor.setParam(layer, keys[dragMarker], static_cast<float>(key));
    repaint();
    keyboard.repaint();
}
