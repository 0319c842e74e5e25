/*
 * Draws one layer's sample and lets the mouse move its four position handles. Positions are
 * fractions 0 to 1 of the inset drawing width, converted by positionAt. mouseDown picks a handle
 * and starts a host change gesture on its parameter; mouseDrag clamps the new position against the
 * partner handle and writes it; mouseUp or the destructor ends the gesture through endDrag.
 * dragHandle and dragSampleId tie these calls together, and paint reads the same parameters and
 * the processor's playheads on every call.
 */
#include "editor/Waveform.h"

#include "editor/EditorFonts.h"

#include <algorithm>
#include <cmath>

namespace
{
// Handle index -> the position parameter it edits.
constexpr const char* handleParameters[] = { "start", "end", "playstart", "playend" };
// Indices into handleParameters. mouseDrag clamps each handle against its partner: loop start
// against loop end, and sample start against sample end.
constexpr int loopStartHandle = 0, loopEndHandle = 1, sampleStartHandle = 2, sampleEndHandle = 3;

constexpr int margin = 10;              // the waveform area is inset this far on each side
constexpr float grabReach = 12.0f;      // pixels from a handle that still grab it
constexpr int triangleStrip = 17;       // bottom pixels where the sample handles come first
constexpr float minimumWeight = 0.001f; // fainter playheads are not drawn

// Chooses between two fixed ARGB colours by the theme's dark flag.
juce::Colour pick(const KestruneTheme& theme, juce::uint32 darkArgb, juce::uint32 lightArgb)
{
    return juce::Colour(theme.dark ? darkArgb : lightArgb);
}

// Lays the text out as glyphs and takes the width of their bounding box, with whitespace included
// by the last argument.
float textWidth(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

// A stored path may come from another system: both separators count.
juce::String missingText(const juce::String& path)
{
    // Example: C:\Lib\kick.wav gives kick.wav, and a path with no separator is kept whole.
    const auto name = path.replaceCharacter('\\', '/').fromLastOccurrenceOf("/", false, false);
    return "MISSING: " + name + "  /  CHECK LIBRARY";
}
} // namespace

KestruneWaveform::KestruneWaveform(KestruneProcessor& owner, int layerIndex, const KestruneTheme& editorTheme)
    : processor(owner), layer(layerIndex), theme(editorTheme)
{
}

// A window closed in the middle of a drag never sees the release; the host still gets its end.
KestruneWaveform::~KestruneWaveform()
{
    endDrag();
}

// Example: width 220 gives span 200, so mouseX 110 maps to 0.5 and anything left of 10 clamps to
// 0. A view no wider than both margins maps every point to 0.
float KestruneWaveform::positionAt(float mouseX) const
{
    const float span = static_cast<float>(getWidth() - 2 * margin);
    if (span <= 0.0f)
        return 0.0f;
    return juce::jlimit(0.0f, 1.0f, (mouseX - static_cast<float>(margin)) / span);
}

// Parameter IDs are the one-based layer number followed by the handle's name, e.g. layer 0's
// sample start is 1playstart. A null result skips the gesture calls.
juce::AudioProcessorParameter* KestruneWaveform::handleParameter(int handle) const
{
    return processor.parameter(juce::String(layer + 1) + handleParameters[handle]);
}

void KestruneWaveform::mouseDown(const juce::MouseEvent& event)
{
    // Selection happens on every press, even when there is no sample or no handle is hit.
    if (onSelect)
        onSelect(layer);

    const auto sample = processor.getSample(layer);
    if (sample == nullptr)
        return;

    const float p = positionAt(event.position.x);
    float distance[4];
    for (int handle = 0; handle < 4; ++handle)
        distance[handle] = std::abs(p - processor.param(layer, handleParameters[handle]));

    // Ties go to the lower index because the comparison is strict, so loop start wins over any
    // handle on the same spot.
    int nearest = 0;
    for (int handle = 1; handle < 4; ++handle)
        if (distance[handle] < distance[nearest])
            nearest = handle;

    // Distances are fractions, and multiplying by span turns them into pixels: span 200 and
    // distance 0.05 give 10 px, inside grabReach.
    const float span = static_cast<float>(getWidth() - 2 * margin);
    int grabbed = -1;
    // Over the triangles the sample handles win even against a nearer loop handle, so that both
    // stay reachable when they sit on the same spot.
    if (event.position.y >= static_cast<float>(getHeight() - triangleStrip))
    {
        // Equal distances choose sample start.
        const int sampleHandle = distance[sampleEndHandle] < distance[sampleStartHandle] ? sampleEndHandle
                                                                                         : sampleStartHandle;
        if (span * distance[sampleHandle] <= grabReach)
            grabbed = sampleHandle;
    }
    if (grabbed < 0 && span * distance[nearest] <= grabReach)
        grabbed = nearest;
    if (grabbed < 0)
        return;

    // The sample's displayId is remembered so mouseDrag can tell whether the layer got a new
    // sample meanwhile.
    dragHandle = grabbed;
    dragSampleId = sample->displayId;
    if (auto* parameter = handleParameter(dragHandle))
        parameter->beginChangeGesture();
}

void KestruneWaveform::mouseDrag(const juce::MouseEvent& event)
{
    // Only a press that grabbed a handle drags.
    if (dragHandle < 0)
        return;
    const auto sample = processor.getSample(layer);
    // Limits measured in another sample's frames would be wrong, and a new sample brings its own
    // positions: the drag goes inert until the release.
    if (sample == nullptr || sample->displayId != dragSampleId)
        return;

    // One frame as a fraction of the sample, e.g. 1000 frames give g = 0.001. The max keeps an
    // empty buffer from dividing by zero.
    const float g = 1.0f / static_cast<float>(std::max(1, sample->audio.getNumSamples()));
    const float p = positionAt(event.position.x);
    const auto value = [this](int handle) { return processor.param(layer, handleParameters[handle]); };

    // The loop keeps at least one frame and the played range at least two.
    float newValue = 0.0f;
    // Each handle is bounded only by its partner. Example with g = 0.001: with loop end at 0.5,
    // dragging loop start to 0.7 stores 0.499; dragging sample end below a sample start of 0.2
    // stores 0.202.
    switch (dragHandle)
    {
        case loopStartHandle:   newValue = std::max(0.0f, std::min(p, value(loopEndHandle) - g)); break;
        case loopEndHandle:     newValue = std::min(1.0f, std::max(p, value(loopStartHandle) + g)); break;
        case sampleStartHandle: newValue = std::max(0.0f, std::min(p, value(sampleEndHandle) - 2.0f * g)); break;
        default:                newValue = std::min(1.0f, std::max(p, value(sampleStartHandle) + 2.0f * g)); break;
    }
    processor.setParam(layer, handleParameters[dragHandle], newValue);
    repaint();
}

void KestruneWaveform::mouseUp(const juce::MouseEvent&)
{
    endDrag();
}

// Resetting dragHandle means a later call, such as the destructor's after mouseUp, ends no gesture
// twice.
void KestruneWaveform::endDrag()
{
    if (dragHandle < 0)
        return;
    if (auto* parameter = handleParameter(dragHandle))
        parameter->endChangeGesture();
    dragHandle = -1;
}

void KestruneWaveform::paint(juce::Graphics& g)
{
    const int x = 0, y = 0, w = getWidth(), h = getHeight();
    const auto width = static_cast<float>(w), height = static_cast<float>(h);

    g.setGradientFill(juce::ColourGradient(pick(theme, 0xff101a17, 0xfffff9e9), 0.0f, 0.0f,
                                           pick(theme, 0xff0d1513, 0xffe7d8ba), 0.0f, height, false));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);
    g.setColour(pick(theme, 0xff53645d, 0xffa8997d).withAlpha(0.65f));
    g.drawRoundedRectangle(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, std::max(0.0f, width - 1.0f),
                           std::max(0.0f, height - 1.0f), 4.0f, 0.8f);

    // Held for the whole paint: a sample replaced meanwhile stays valid until we are done.
    const auto sample = processor.getSample(layer);
    // With no sample, a remembered path means the file could not be found and its name is shown;
    // an empty path means the layer was never filled.
    if (sample == nullptr)
    {
        const auto path = processor.getPath(layer);
        g.setColour(theme.mutedText());
        g.setFont(kestrune::editorFont(11.0f));
        g.drawFittedText(path.isNotEmpty() ? missingText(path) : juce::String("DROP A SAMPLE HERE  /  OR CLICK LOAD"),
                         x + 12, y + 12, std::max(0, w - 24), std::max(0, h - 24), juce::Justification::centred, 2);
        return;
    }

    const int x0 = x + margin;
    const int span = std::max(0, w - 2 * margin);
    const auto xAt = [x0, span](float position) { return static_cast<float>(x0) + position * static_cast<float>(span); };
    // Example: height 80 gives areaHeight 60, amplitude min(25.2, 26) = 25.2 and centre line yc =
    // 40, which centres the area between 10 px strips at the top and bottom.
    const int areaHeight = std::max(0, h - 20);
    const float amplitude = std::min(0.42f * static_cast<float>(areaHeight), 26.0f);
    const int yc = y + areaHeight / 2 + 10;

    g.setColour(theme.mutedText().withAlpha(0.25f));
    g.drawHorizontalLine(yc, static_cast<float>(x0), static_cast<float>(x0 + span));

    const float loopStartX = xAt(processor.param(layer, "start"));
    const float loopEndX = xAt(processor.param(layer, "end"));
    const float sampleStartX = xAt(processor.param(layer, "playstart"));
    const float sampleEndX = xAt(processor.param(layer, "playend"));

    // The region is shaded only with looping on and a positive width; the loop markers are drawn
    // further down either way.
    if (processor.param(layer, "loop") >= 0.5f && loopEndX > loopStartX)
    {
        g.setColour(theme.orange().withAlpha(0.08f));
        g.fillRect(loopStartX, 4.0f, loopEndX - loopStartX, height - 8.0f);
    }

    // From the overview computed at load: one column per pixel whatever the sample's length.
    g.setColour(pick(theme, 0xffa4c979, 0xff2a5e9a).withAlpha(0.78f));
    if (w > 2 * margin)
    {
        const auto points = static_cast<int>(sample->peaks.size());
        for (int i = 0; i < span; ++i)
        {
            // Column i reads peak i * points / span, so span 200 over 1000 peaks reads every fifth
            // peak. Each peak becomes a line reaching amplitude * v above and below yc.
            const float v = sample->peaks[static_cast<size_t>(i * points / span)];
            g.drawVerticalLine(x0 + i, static_cast<float>(yc) - amplitude * v, static_cast<float>(yc) + amplitude * v);
        }
    }

    // weight scales both the white halo and the accent line, and playheads whose weight is at most
    // minimumWeight are skipped.
    const auto drawPlayhead = [&](float position, float weight) {
        if (weight <= minimumWeight)
            return;
        const float px = xAt(position);
        g.setColour(juce::Colours::white.withAlpha(0.7f * weight));
        g.fillRect(px - 2.0f, 6.0f, 4.0f, height - 12.0f);
        g.setColour(theme.accent().withAlpha(0.95f * weight));
        g.fillRect(px - 0.75f, 6.0f, 1.5f, height - 12.0f);
    };
    for (const auto& playhead : processor.getPlayheads(*sample))
    {
        if (! playhead.active)
            continue;
        // A voice in a crossfade is drawn at both positions, split by its mix: mix 0.25 at level 1
        // gives weights 0.75 and 0.25, and with mix 0 the second mark is skipped.
        drawPlayhead(playhead.position, (1.0f - playhead.crossfadeMix) * playhead.level);
        drawPlayhead(playhead.crossfadePosition, playhead.crossfadeMix * playhead.level);
    }

    const auto name = sample->file.getFileName();
    const auto tagFont = kestrune::editorFont(10.0f);
    // The tag fits the name plus 10 px of padding, but it is capped at span - 8 and never goes
    // negative; drawFittedText squeezes or cuts longer names.
    const int tagWidth = std::max(0, std::min(span - 8, static_cast<int>(std::ceil(textWidth(tagFont, name))) + 10));
    g.setColour(pick(theme, 0xff101a17, 0xfffff9e9).withAlpha(0.8f));
    g.fillRoundedRectangle(static_cast<float>(x + 12), 3.0f, static_cast<float>(tagWidth), 13.0f, 2.0f);
    g.setColour(theme.mutedText());
    g.setFont(tagFont);
    g.drawFittedText(name, x + 16, 3, std::max(0, tagWidth - 8), 13, juce::Justification::centredLeft, 1);

    g.setColour(theme.orange().withAlpha(0.95f));
    // Loop markers come after the overview and playheads, so they are drawn on top of them.
    for (const float loopX : { loopStartX, loopEndX })
    {
        g.drawVerticalLine(static_cast<int>(loopX), 4.0f, height - 4.0f);
        g.fillRect(loopX - 2.5f, 4.0f, 5.0f, 5.0f);
    }

    // 4 px dashes repeat every 7 px, from 13 px down to 9 px above the bottom, which leaves room
    // for the triangles.
    const auto drawDashes = [&](float handleX) {
        for (int dashY = 13; dashY < h - 9; dashY += 7)
            g.drawVerticalLine(static_cast<int>(handleX), static_cast<float>(dashY), static_cast<float>(dashY + 4));
    };
    juce::Path triangle;
    g.setColour(theme.sampleStart());
    drawDashes(sampleStartX);
    // The start triangle points up and the end triangle points down. Both sit in the bottom 12 px,
    // inside the strip where mouseDown prefers these handles.
    triangle.addTriangle(sampleStartX, height - 12.0f, sampleStartX - 5.0f, height - 4.0f, sampleStartX + 5.0f,
                         height - 4.0f);
    g.fillPath(triangle);

    triangle.clear();
    g.setColour(theme.sampleEnd());
    drawDashes(sampleEndX);
    triangle.addTriangle(sampleEndX - 5.0f, height - 12.0f, sampleEndX + 5.0f, height - 12.0f, sampleEndX,
                         height - 4.0f);
    g.fillPath(triangle);
}

bool KestruneWaveform::isInterestedInFileDrag(const juce::StringArray& files)
{
    // The type is not judged here: loading reports a file (or folder) it cannot read.
    return files.size() == 1;
}

// Selects first, then forwards only the first path; isInterestedInFileDrag already limits drops to
// one item.
void KestruneWaveform::filesDropped(const juce::StringArray& files, int, int)
{
    if (onSelect)
        onSelect(layer);
    if (onFileDropped && ! files.isEmpty())
        onFileDropped(layer, juce::File(files[0]));
}
