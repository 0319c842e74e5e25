#include "editor/Controls.h"

#include "editor/EditorFonts.h"
#include "editor/KestruneTheme.h"
#include "engine/ExactlyEqual.h"
#include "processor/KestruneProcessor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace kestrune::controls
{
const SpecEntry mappingSpecs[14] = {
    { "ROOT", "root" },
    { "LOW KEY", "keylo" },
    { "HIGH KEY", "keyhi" },
    { "LOW VELOCITY", "vello" },
    { "HIGH VELOCITY", "velhi" },
    { "TUNE (ST)", "tune" },
    { "KEY TRACK %", "keytrack" },
    { "VOICES", "poly" },
    { "SAMPLE START", "playstart" },
    { "SAMPLE END", "playend" },
    { "LOOP START", "start" },
    { "LOOP END", "end" },
    { "CROSSFADE MS", "crossfade" },
    { "LOOP MODE", "loopmode" },
};

const SpecEntry envelopeSpecs[18] = {
    { "ATTACK", "attack" },
    { "DECAY", "decay" },
    { "SUSTAIN", "sustain" },
    { "RELEASE", "release" },
    { "DEPTH", "ampdepth" },
    { "VELOCITY", "ampvelo" },
    { "ATTACK", "pitchattack" },
    { "DECAY", "pitchdecay" },
    { "SUSTAIN", "pitchsustain" },
    { "RELEASE", "pitchrelease" },
    { "DEPTH ST", "pitchdepth" },
    { "VELOCITY", "pitchvelo" },
    { "ATTACK", "filterattack" },
    { "DECAY", "filterdecay" },
    { "SUSTAIN", "filtersustain" },
    { "RELEASE", "filterrelease" },
    { "DEPTH OCT", "filterdepth" },
    { "VELOCITY", "filtervelo" },
};

const SpecEntry lfoSpecs[15] = {
    { "RATE HZ", "alforate" },
    { "DEPTH", "alfodepth" },
    { "VELOCITY", "alfovelo" },
    { "KEY TRACK", "alfokey" },
    { "WHEEL", "alfowheel" },
    { "RATE HZ", "plforate" },
    { "DEPTH ST", "plfodepth" },
    { "VELOCITY", "plfovelo" },
    { "KEY TRACK", "plfokey" },
    { "WHEEL", "plfowheel" },
    { "RATE HZ", "flforate" },
    { "DEPTH OCT", "flfodepth" },
    { "VELOCITY", "flfovelo" },
    { "KEY TRACK", "flfokey" },
    { "WHEEL", "flfowheel" },
};

const SpecEntry filterSpecs[6] = {
    { "MODE", "filter" },
    { "CUTOFF HZ", "cutoff" },
    { "RESONANCE", "reso" },
    { "VELOCITY", "fvelo" },
    { "KEY TRACK", "fkey" },
    { "WHEEL", "fwheel" },
};

namespace
{
// How a parameter's value is written in its box and read back from typed text.
enum class Format
{
    decimal,    // two decimals
    integer,    // nearest integer
    position,   // a frame index of the layer's sample
    cutoff,     // Hz below 1000, else kHz
    level,      // decibels
    note,       // note name
    filterMode,
    loopMode,
};

// How far a caption's letters may be narrowed to fit its box (JUCE's own default for fitted text).
constexpr float minimumCaptionScale = 0.7f;

bool named(const char* name, const char* expected)
{
    return name != nullptr && std::strcmp(name, expected) == 0;
}

Format formatOf(const char* name)
{
    static const std::pair<const char*, Format> formats[] = {
        { "playstart", Format::position }, { "playend", Format::position },  { "start", Format::position },
        { "end", Format::position },       { "cutoff", Format::cutoff },     { "level", Format::level },
        { "vello", Format::integer },      { "velhi", Format::integer },     { "poly", Format::integer },
        { "keytrack", Format::integer },   { "crossfade", Format::integer }, { "root", Format::note },
        { "keylo", Format::note },         { "keyhi", Format::note },        { "filter", Format::filterMode },
        { "loopmode", Format::loopMode },
    };
    for (const auto& [formatName, format] : formats)
        if (named(name, formatName))
            return format;
    return Format::decimal;
}

const juce::String emDash = juce::String::fromUTF8("\xe2\x80\x94");
const juce::String minusInfinityDecibels = juce::String::fromUTF8("\xe2\x88\x92\xe2\x88\x9e dB");
const juce::String infinitySign = juce::String::fromUTF8("\xe2\x88\x9e");

const char* const filterModeNames[] = { "OFF", "LOW", "HIGH", "BAND" };
const char* const loopModeNames[] = { "FORWARD", "ALTERNATE", "REVERSE" };

bool isDigit(juce::juce_wchar c)
{
    // Only ASCII digits: other scripts' digits are not numbers to these boxes.
    return c >= '0' && c <= '9';
}

juce::String nearestInteger(double value)
{
    return juce::String(std::llround(value));
}

// Sharps, and middle C (60) is "C3": octaves run from -2 to 8.
juce::String noteName(int note)
{
    return juce::MidiMessage::getMidiNoteName(note, true, true, 3);
}

std::optional<int> noteOfName(const juce::String& text)
{
    for (int note = 0; note < 128; ++note)
        if (text.equalsIgnoreCase(noteName(note)))
            return note;
    return std::nullopt;
}

// The number at the start of the text, after blanks: a sign, digits with at most one point and an
// exponent, read alike whatever the host's locale. 0 when the text starts with none; a
// number too large for a double is infinite (the caller clamps it), one too small is 0.
double leadingNumber(const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative || *p == '+')
        ++p;

    // The power of ten just above the number, to tell an overflow from an underflow.
    long long magnitude = 0;
    std::string digits;
    int count = 0;
    bool point = false, significant = false;
    for (;; ++p)
    {
        const auto c = *p;
        if (isDigit(c))
        {
            ++count;
            significant = significant || c != '0';
            if (! point && significant)
                ++magnitude;
            else if (point && ! significant)
                --magnitude;
            digits += (char) c;
        }
        else if (c == '.' && ! point)
        {
            point = true;
            digits += '.';
        }
        else
            break;
    }
    if (count == 0)
        return 0.0;

    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        const bool negativeExponent = *q == '-';
        if (negativeExponent || *q == '+')
            ++q;
        if (isDigit(*q))
        {
            long long exponent = 0;
            digits += negativeExponent ? "e-" : "e";
            for (; isDigit(*q); ++q)
            {
                digits += (char) *q;
                exponent = std::min(exponent * 10 + (*q - '0'), 1000000LL);
            }
            magnitude += negativeExponent ? -exponent : exponent;
        }
    }

    double value = 0.0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

// The frame a position value points at: computed in single precision, as the engine reads it.
int shownFrame(int frames, double value)
{
    const float fraction = juce::jlimit(0.0f, 1.0f, (float) value);
    return juce::jlimit(0, frames, (int) ((float) frames * fraction));
}

// A frame index typed into a position box, at most `limit`: digits only, once the blanks and
// commas that people type between thousands are gone. None when the text is anything else.
std::optional<int> typedFrame(const juce::String& text, int limit)
{
    const auto digits = text.trim().removeCharacters(", ");
    if (digits.isEmpty())
        return std::nullopt;
    juce::int64 number = 0;
    for (auto p = digits.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (! isDigit(*p))
            return std::nullopt;
        number = std::min(number * 10 + (*p - '0'), (juce::int64) limit);
    }
    return (int) number;
}

// The float whose frame comes back exactly as typed: the parameter keeps only single precision,
// so the nearest float to target / frames may show the frame next to it.
double positionOfFrame(int target, int frames)
{
    const float x0 = (float) ((double) target / frames);
    const auto miss = [target, frames](float x) { return std::abs(shownFrame(frames, x) - target); };
    float best = x0;
    // The lower neighbour first: on a tie it stays ahead of the upper one, and x0 of both.
    for (const float neighbour : { std::nextafter(x0, -1.0f), std::nextafter(x0, 2.0f) })
        if (miss(neighbour) < miss(best))
            best = neighbour;
    return best;
}

// The index of `text` among `words`, in any case; 0 (the first word) for any other text.
int indexOfWord(const juce::String& text, const char* const* words, int count)
{
    for (int i = 1; i < count; ++i)
        if (text.equalsIgnoreCase(words[i]))
            return i;
    return 0;
}

juce::Label* valueBox(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*>(child))
            return box;
    return nullptr;
}
} // namespace

juce::String shownText(const char* name, double value, const kestrune::Sample* sample)
{
    switch (formatOf(name))
    {
        case Format::position:
        {
            if (sample == nullptr)
                return emDash;
            const int frames = sample->audio.getNumSamples();
            return frames < 1 ? juce::String("0") : juce::String(shownFrame(frames, value));
        }
        case Format::cutoff:
            return value < 1000.0 ? nearestInteger(value) + "Hz" : juce::String(value / 1000.0, 1) + "kHz";
        case Format::level:
            if (value <= 0.0)
                return minusInfinityDecibels;
            return juce::String(std::max(20.0 * std::log10(value), -100.0), 1) + "dB";
        case Format::integer:
            return nearestInteger(value);
        case Format::note:
            return noteName((int) juce::jlimit(0.0, 127.0, value));
        case Format::filterMode:
            return filterModeNames[(int) juce::jlimit(0.0, 3.0, value)];
        case Format::loopMode:
            return loopModeNames[(int) juce::jlimit(0.0, 2.0, value)];
        case Format::decimal:
            break;
    }
    // Tiny negative values would otherwise show as "-0.00".
    return std::abs(value) < 0.005 ? juce::String("0.00") : juce::String(value, 2);
}

double typedValue(const char* name, const juce::String& text, const kestrune::Sample* sample, double current,
                  juce::Range<double> limits)
{
    double value = 0.0;
    switch (formatOf(name))
    {
        case Format::position:
        {
            if (sample == nullptr)
                return current;
            const int frames = sample->audio.getNumSamples();
            const auto target = typedFrame(text, frames);
            if (! target)
                return current;
            value = frames < 1 ? 0.0 : positionOfFrame(*target, frames);
            break;
        }
        case Format::cutoff:
        {
            const auto decimal = text.trim().replaceCharacter(',', '.');
            value = leadingNumber(decimal);
            if (decimal.containsAnyOf("kK"))
                value *= 1000.0;
            break;
        }
        case Format::level:
        {
            const auto decimal = text.trim().replaceCharacter(',', '.');
            const bool silent = decimal.containsIgnoreCase("inf") || decimal.contains(infinitySign);
            const double decibels = silent ? -std::numeric_limits<double>::infinity() : leadingNumber(decimal);
            value = decibels > -100.0 ? std::pow(10.0, decibels / 20.0) : 0.0;
            break;
        }
        case Format::note:
        {
            const auto trimmed = text.trim();
            const auto note = noteOfName(trimmed);
            value = note ? *note : leadingNumber(trimmed);
            break;
        }
        case Format::filterMode:
            value = indexOfWord(text, filterModeNames, 4);
            break;
        case Format::loopMode:
            value = indexOfWord(text, loopModeNames, 3);
            break;
        case Format::integer:
        case Format::decimal:
            value = leadingNumber(text);
            break;
    }
    // Infinite readings become the range's ends; adding 0 turns a typed "-0" into 0.
    return juce::jlimit(limits.getStart(), limits.getEnd(), value) + 0.0;
}

void setUp(KestruneControl& control, const char* label, const char* name, bool compact,
           const KestruneTheme& theme, juce::Component& canvas)
{
    auto& slider = control.slider;
    control.paramName = name;
    // Before the text box style: the look-and-feel reads the ID when it makes the value box.
    slider.setComponentID(name);
    canvas.addAndMakeVisible(slider);

    if (compact)
    {
        slider.setSliderStyle(juce::Slider::LinearBarVertical);
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 70, 22);
        slider.setSliderSnapsToMousePosition(false);
        slider.cyclesOnClick = named(name, "loopmode");
        if (slider.cyclesOnClick)
        {
            slider.setTextBoxIsEditable(false);
            slider.setTooltip("Click to cycle loop mode; forward and reverse are relative to playback direction");
        }
        else
        {
            slider.setMouseDragSensitivity(160);
            slider.setTooltip(juce::String(label) + juce::String::fromUTF8(" \xe2\x80\x94 drag to adjust, double-click to type"));
        }
    }
    else
    {
        slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 52, 16);
    }

    // The light scheme's colours, as the editor starts light (applyTheme sets them again for the
    // scheme in use); the three key controls wear their markers' colours.
    auto colour = theme.accent();
    auto captionColour = theme.mutedText();
    if (named(name, "keylo"))
        colour = captionColour = theme.lowKey();
    else if (named(name, "root"))
        colour = captionColour = theme.rootKey();
    else if (named(name, "keyhi"))
        colour = captionColour = theme.highKey();

    slider.setColour(juce::Slider::rotarySliderFillColourId, colour);
    slider.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xffc8b89c));
    slider.setColour(juce::Slider::backgroundColourId, juce::Colour(0xffd3c3a5));
    slider.setColour(juce::Slider::thumbColourId, theme.text());
    slider.setColour(juce::Slider::textBoxTextColourId, theme.text());
    slider.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    auto& caption = control.label;
    canvas.addAndMakeVisible(caption);
    caption.setText(label, juce::dontSendNotification);
    caption.setJustificationType(juce::Justification::centred);
    caption.setColour(juce::Label::textColourId, captionColour);
    caption.setFont(kestrune::editorFont(compact ? 10.5f : 11.0f, true));
    // Nearly the whole width of the caption's box (2 units each side keep neighbours apart), with
    // the letters narrowed down to a limit where needed: a long caption ("RESONANCE" under a
    // knob, narrowed to 0.74) shows whole instead of ending in "...".
    caption.setBorderSize({ 1, 2, 1, 2 });
    caption.setMinimumHorizontalScale(minimumCaptionScale);
}

void bind(KestruneControl& control, KestruneProcessor& processor, int layer)
{
    auto& slider = control.slider;
    slider.cancelPress();
    // Detach from the previous layer (ending its gesture) before anything else changes the slider.
    control.attachment.reset();

    const auto id = juce::String(layer + 1) + control.paramName;
    auto* parameter = processor.parameter(id);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    slider.setNormalisableRange({ range.start, range.end, range.interval, range.skew, range.symmetricSkew });
    control.attachment = std::make_unique<KestruneSliderAttachment>(*parameter, slider);
    if (slider.getSliderStyle() == juce::Slider::LinearBarVertical)
        slider.setDoubleClickReturnValue(false, 0.0);   // a double-click opens the value editor

    const char* name = control.paramName;
    const bool position = formatOf(name) == Format::position;
    // Asked at every conversion: the layer's sample may have been replaced since the last one.
    const auto sampleOf = [&processor, layer, position]
    { return position ? processor.getSample(layer) : std::shared_ptr<const kestrune::Sample>(); };
    slider.textFromValueFunction = [name, sampleOf](double value) { return shownText(name, value, sampleOf().get()); };
    slider.valueFromTextFunction = [name, sampleOf, &slider](const juce::String& text)
    { return typedValue(name, text, sampleOf().get(), slider.getValue(), slider.getRange()); };

    if (named(name, "cutoff"))
    {
        // Logarithmic, so that each octave takes the same turn of the knob.
        slider.setNormalisableRange({ 20.0, 20000.0,
                                      [](double start, double end, double proportion)
                                      { return start * std::pow(end / start, proportion); },
                                      [](double start, double end, double value)
                                      { return std::log(juce::jlimit(start, end, value) / start) / std::log(end / start); } });
    }
    else if (named(name, "filter"))
    {
        // The knob turns through OFF, LOW, BAND, HIGH; the parameter numbers them 0, 1, 3, 2.
        slider.setNormalisableRange({ 0.0, 3.0,
                                      [](double, double, double proportion)
                                      {
                                          constexpr double modes[] = { 0.0, 1.0, 3.0, 2.0 };
                                          return modes[juce::jlimit(0, 3, (int) std::lround(3.0 * proportion))];
                                      },
                                      [](double, double, double value)
                                      {
                                          constexpr double proportions[] = { 0.0, 1.0 / 3.0, 1.0, 2.0 / 3.0 };
                                          return proportions[juce::jlimit(0, 3, (int) std::lround(value))];
                                      } });
    }
    slider.updateText();
}

int tabTarget(const MappingControls& mapping, int from, bool backwards)
{
    const int count = (int) mapping.size();
    for (int step = 1; step < count; ++step)
    {
        const int c = (from + (backwards ? count - step : step)) % count;
        if (mapping[(size_t) c].slider.isEnabled() && ! named(mapping[(size_t) c].paramName, "loopmode"))
            return c;
    }
    return from;
}

void navigate(juce::Component& editor, MappingControls& mapping, juce::Slider& from, bool backwards,
              std::function<int()> selectedLayer)
{
    const auto found = std::find_if(mapping.begin(), mapping.end(),
                                    [&from](const KestruneControl& control) { return &control.slider == &from; });
    if (found == mapping.end())
        return;
    const int index = (int) std::distance(mapping.begin(), found);
    const int target = tabTarget(mapping, index, backwards);
    const int layer = selectedLayer();

    // Later, so that the Tab key press has finished with the text editor about to be closed.
    juce::MessageManager::callAsync(
        [owner = juce::Component::SafePointer<juce::Component>(&editor), &mapping, index, target, layer,
         currentLayer = std::move(selectedLayer)]
        {
            if (owner == nullptr || currentLayer() != layer)
                return;
            auto& source = mapping[(size_t) index].slider;
            const auto* box = valueBox(source);
            if (box == nullptr || ! box->isBeingEdited())
                return;
            source.hideTextBox(false);
            mapping[(size_t) target].slider.showTextBox();
        });
}

juce::uint32 refreshPositions(MappingControls& mapping, const KestruneProcessor& processor, int layer, bool force,
                              juce::uint32 shownStamp)
{
    const auto sample = processor.getSample(layer);
    const juce::uint32 stamp = sample != nullptr ? sample->displayId : 0;
    if (! force && stamp == shownStamp)
        return shownStamp;

    for (auto& control : mapping)
    {
        if (formatOf(control.paramName) != Format::position)
            continue;
        auto& slider = control.slider;
        if (! force)
            slider.hideTextBox(true);   // a frame typed for the old sample would mean another place
        slider.setEnabled(sample != nullptr);
        slider.updateText();
    }
    return stamp;
}
} // namespace kestrune::controls

void KestruneValueSlider::mouseDown(const juce::MouseEvent& event)
{
    pressCancelled = false;
    if (! cyclesOnClick)
        juce::Slider::mouseDown(event);
    else
        clickArmed = event.mods.isLeftButtonDown() && ! event.mods.isRightButtonDown();
}

void KestruneValueSlider::mouseDrag(const juce::MouseEvent& event)
{
    if (! cyclesOnClick && ! pressCancelled)
        juce::Slider::mouseDrag(event);
}

void KestruneValueSlider::mouseUp(const juce::MouseEvent& event)
{
    if (! cyclesOnClick)
    {
        // Also after a cancelled press: JUCE's slider ends its drag here, whatever it was.
        juce::Slider::mouseUp(event);
        return;
    }
    if (clickArmed && isEnabled() && ! event.mouseWasDraggedSinceMouseDown())
    {
        // One gesture for the host, as a drag would be.
        const ScopedDragNotification gesture(*this);
        const int mode = juce::jlimit(0, 2, (int) std::lround(getValue()));
        setValue((mode + 1) % 3, juce::sendNotificationSync);
    }
    clickArmed = false;
}

void KestruneValueSlider::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (! cyclesOnClick)
        juce::Slider::mouseDoubleClick(event);
}

namespace
{
// A conversion of the slider's double range through the parameter's float range, whose ends
// follow the slider's.
template <typename Convert>
juce::NormalisableRange<double>::ValueRemapFunction convertingWith(juce::NormalisableRange<float> range, Convert convert)
{
    return [range, convert](double start, double end, double x) mutable {
        range.start = static_cast<float>(start);
        range.end = static_cast<float>(end);
        return static_cast<double>(convert(range, static_cast<float>(x)));
    };
}
} // namespace

void KestruneValueSlider::cancelPress() noexcept
{
    clickArmed = false;
    pressCancelled = true;
}

KestruneSliderAttachment::KestruneSliderAttachment(juce::RangedAudioParameter& target, juce::Slider& s)
    : slider(s),
      parameter(target),
      link(target, [this](float value) {
          const juce::ScopedValueSetter<bool> following(followingParameter, true);
          slider.setValue(value, juce::sendNotificationSync);
      })
{
    // The parameter's own range, snapping included, as JUCE's slider attachment gives the slider.
    const auto& own = target.getNormalisableRange();
    juce::NormalisableRange<double> range { own.start, own.end,
                                            convertingWith(own, [](auto& r, float x) { return r.convertFrom0to1(x); }),
                                            convertingWith(own, [](auto& r, float x) { return r.convertTo0to1(x); }),
                                            convertingWith(own, [](auto& r, float x) { return r.snapToLegalValue(x); }) };
    range.interval = own.interval;
    range.skew = own.skew;
    range.symmetricSkew = own.symmetricSkew;
    slider.setNormalisableRange(range);
    slider.setDoubleClickReturnValue(true, target.convertFrom0to1(target.getDefaultValue()));

    link.sendInitialUpdate();
    slider.valueChanged();
    slider.addListener(this);
}

KestruneSliderAttachment::~KestruneSliderAttachment()
{
    slider.removeListener(this);
    endGesture();
}

void KestruneSliderAttachment::sliderValueChanged(juce::Slider*)
{
    const auto value = static_cast<float>(slider.getValue());
    if (followingParameter || kestrune::exactlyEqual(parameter.convertTo0to1(value), parameter.getValue()))
        return;
    if (! dragging)
    {
        link.setValueAsCompleteGesture(value);
        return;
    }
    if (! gestureOpen)
    {
        link.beginGesture();
        gestureOpen = true;
    }
    link.setValueAsPartOfGesture(value);
}

void KestruneSliderAttachment::sliderDragStarted(juce::Slider*)
{
    dragging = true;
}

void KestruneSliderAttachment::sliderDragEnded(juce::Slider*)
{
    dragging = false;
    endGesture();
}

void KestruneSliderAttachment::endGesture()
{
    if (! gestureOpen)
        return;
    gestureOpen = false;
    link.endGesture();
}
