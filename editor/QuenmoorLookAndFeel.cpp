/*
 * A look-and-feel that sets a fixed palette on standard JUCE colour IDs in its constructor and
 * draws buttons, combo boxes and sliders from those colours. Several drawings depend on the
 * widget's component ID: combo box IDs choose the arrow size, the text placement and whether a box
 * is filled, and slider IDs choose track and thumb sizes. A borderless member, read by the button,
 * combo box and horizontal slider drawings, drops outlines and gives sliders rounded tracks.
 */
#include "editor/QuenmoorLookAndFeel.h"

#include "editor/EditorFonts.h"

namespace
{
// The palette applied in the constructor; drawButtonBackground also uses edgeColour directly for
// its outline.
const juce::Colour windowColour { 0xff111317 };
const juce::Colour highlightColour { 0xff34d1ff };
const juce::Colour edgeColour { 0xff282c35 };
const juce::Colour lightTextColour { 0xfff5f7fa };
const juce::Colour fieldColour { 0xff1c1f26 };

// Track and thumb of a horizontal linear slider, by the slider's component ID.
struct LinearGeometry
{
    // Track height, thumb width and the gap between the thumb and the track's top and bottom, in
    // pixels.
    float trackHeight, thumbWidth, thumbInset;
};

// The IDs are checked before borderless, so MatrixAmount and EffectAmount keep a 10-pixel track
// either way. For example, ProminentLinear gets a 7-pixel track and a 14-wide thumb inset 2, which
// leaves the thumb 3 pixels tall.
LinearGeometry linearGeometry(const juce::String& id, bool borderless)
{
    if (id == "MatrixAmount" || id == "EffectAmount")
        return { 10.0f, 10.0f, 1.0f };
    if (id == "ProminentLinear")
        return { 7.0f, 14.0f, 2.0f };
    if (borderless)
        return { 5.0f, 9.0f, 2.0f };
    return { 14.0f, 16.0f, 2.0f };
}

// These selectors get the small arrow: 16 wide and ending 18 from the right, instead of 28 and 30.
bool isSmallSelector(const juce::String& id)
{
    return id == "MatrixSelector" || id == "CompactSelector" || id == "IvraCompactSelector" || id == "BareSelector";
}
} // namespace

QuenmoorLookAndFeel::QuenmoorLookAndFeel()
{
    // Applies one colour to each colour ID in the list.
    const auto setAll = [this](std::initializer_list<int> ids, juce::Colour colour)
    {
        for (const int id : ids)
            setColour(id, colour);
    };
    // Highlighted menu text and toggled-on button text use the window colour, so they read on the
    // highlight colour.
    setAll({ juce::ResizableWindow::backgroundColourId, juce::TextButton::textColourOnId,
             juce::PopupMenu::highlightedTextColourId },
           windowColour);
    setAll({ juce::Slider::rotarySliderFillColourId, juce::Slider::thumbColourId, juce::ComboBox::arrowColourId,
             juce::TextButton::buttonOnColourId, juce::PopupMenu::highlightedBackgroundColourId },
           highlightColour);
    setAll({ juce::Slider::rotarySliderOutlineColourId, juce::ComboBox::outlineColourId }, edgeColour);
    setAll({ juce::Slider::textBoxTextColourId, juce::ComboBox::textColourId, juce::TextButton::textColourOffId,
             juce::PopupMenu::textColourId },
           lightTextColour);
    setAll({ juce::Slider::textBoxBackgroundColourId, juce::ComboBox::backgroundColourId,
             juce::TextButton::buttonColourId, juce::PopupMenu::backgroundColourId },
           fieldColour);
    // Slider text boxes get no visible outline.
    setAll({ juce::Slider::textBoxOutlineColourId }, juce::Colours::transparentBlack);
}

QuenmoorLookAndFeel::~QuenmoorLookAndFeel() = default;

void QuenmoorLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                               const juce::Colour& backgroundColour,
                                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    constexpr float corner = 4.0f;
    const auto bounds = button.getLocalBounds().toFloat();
    // Hover and press share the same 10% brightening.
    g.setColour(shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown ? backgroundColour.brighter(0.1f)
                                                                        : backgroundColour);
    g.fillRoundedRectangle(bounds, corner);
    if (! borderless)
    {
        g.setColour(edgeColour);
        // Inset by half a pixel so the 1-pixel outline falls on whole pixels inside the bounds.
        g.drawRoundedRectangle(bounds.reduced(0.5f), corner, 1.0f);
    }
}

void QuenmoorLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    constexpr float corner = 4.0f;
    const auto id = box.getComponentID();
    const auto w = static_cast<float>(width), h = static_cast<float>(height);

    // BareSelector draws no box, only the arrow.
    if (id != "BareSelector")
    {
        g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
        g.fillRoundedRectangle(0.0f, 0.0f, w, h, corner);
        if (! borderless)
        {
            g.setColour(box.findColour(juce::ComboBox::outlineColourId));
            g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, corner, 1.0f);
        }
    }

    // NoArrow boxes skip the chevron; positionComboBoxText centres their text across the full
    // width.
    if (id != "NoArrow")
    {
        const int arrowWidth = isSmallSelector(id) ? 16 : 28;
        const int arrowRight = isSmallSelector(id) ? 18 : 30;
        // Integer division, so an odd height puts the middle half a pixel high.
        const auto middle = static_cast<float>(height / 2);
        juce::Path chevron;
        // The chevron is a V from width - arrowRight + 3, down to a tip at width + arrowWidth / 2
        // - arrowRight, and back up to width - 5. On a 100-wide box the large arrow runs 73, 84,
        // 95 and the small one 85, 90, 95.
        chevron.startNewSubPath(static_cast<float>(width - arrowRight + 3), middle - 2.0f);
        chevron.lineTo(static_cast<float>(width + arrowWidth / 2 - arrowRight), middle + 3.0f);
        chevron.lineTo(static_cast<float>(width - 5), middle - 2.0f);
        // Disabled boxes dim the arrow to 20% alpha.
        g.setColour(box.findColour(juce::ComboBox::arrowColourId).withAlpha(box.isEnabled() ? 0.9f : 0.2f));
        g.strokePath(chevron, juce::PathStrokeType(2.0f));
    }
}

void QuenmoorLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    const auto id = box.getComponentID();
    const int width = box.getWidth(), height = box.getHeight();
    // The listed IDs keep 19 pixels on the right for the arrow, never narrowing below 1 pixel.
    // Other IDs use the base class placement.
    const int textWidth = juce::jmax(1, width - 19);

    const auto place = [&label](juce::Rectangle<int> area, float fontHeight, juce::Justification justification)
    {
        label.setBounds(area);
        label.setFont(kestrune::editorFont(fontHeight, true));
        label.setJustificationType(justification);
    };

    if (id == "BareSelector")
        place({ 0, 0, textWidth, height }, 11.0f, juce::Justification::centredLeft);
    else if (id == "MatrixSelector")
        place({ 2, 0, textWidth, height }, 11.0f, juce::Justification::centredLeft);
    else if (id == "CompactSelector")
        place({ 3, 0, textWidth, height }, 10.0f, juce::Justification::centredLeft);
    else if (id == "IvraCompactSelector")
        place({ 3, 0, textWidth, height }, 12.0f, juce::Justification::centredLeft);
    else if (id == "NoArrow")
        place({ 0, 0, width, height }, 13.0f, juce::Justification::centred);
    else
        LookAndFeel_V4::positionComboBoxText(box, label);
}

void QuenmoorLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                           juce::Slider& slider)
{
    const auto background = slider.findColour(juce::Slider::backgroundColourId);
    const auto edge = slider.findColour(juce::Slider::rotarySliderOutlineColourId);
    const auto fill = slider.findColour(juce::Slider::rotarySliderFillColourId);

    if (slider.isHorizontal())
    {
        const auto geometry = linearGeometry(slider.getComponentID(), borderless);
        // The track is centred vertically in the slider area; for example, height 20 with a
        // 14-pixel track puts it 3 pixels down.
        const juce::Rectangle<float> track(static_cast<float>(x),
                                           static_cast<float>(y) + (static_cast<float>(height) - geometry.trackHeight) / 2.0f,
                                           static_cast<float>(width), geometry.trackHeight);
        // The thumb is centred on sliderPos and inset by thumbInset from the track's top and
        // bottom.
        const juce::Rectangle<float> thumb(sliderPos - geometry.thumbWidth / 2.0f, track.getY() + geometry.thumbInset,
                                           geometry.thumbWidth, track.getHeight() - 2.0f * geometry.thumbInset);
        g.setColour(background);
        if (borderless)
        {
            g.fillRoundedRectangle(track, 2.5f);
            g.setColour(fill);
            g.fillRoundedRectangle(thumb, 2.0f);
        }
        else
        {
            // The bordered style uses a square track with a 1-pixel edge and a square thumb.
            g.fillRect(track);
            g.setColour(edge);
            g.drawRect(track, 1.0f);
            g.setColour(fill);
            g.fillRect(thumb);
        }
        return;
    }

    // Vertical sliders ignore borderless and the ID. They draw a 14-wide track between the min and
    // max positions and a 10 x 14 thumb centred on sliderPos.
    const auto centreX = static_cast<float>(x) + static_cast<float>(width) / 2.0f;
    // jmin and abs keep the track correct whichever of min and max lies higher.
    const juce::Rectangle<float> track(centreX - 7.0f, juce::jmin(minSliderPos, maxSliderPos), 14.0f,
                                       std::abs(maxSliderPos - minSliderPos));
    g.setColour(background);
    g.fillRect(track);
    g.setColour(edge);
    g.drawRect(track, 1.0f);
    g.setColour(fill);
    g.fillRect(centreX - 5.0f, sliderPos - 7.0f, 10.0f, 14.0f);
}

void QuenmoorLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPosProportional, float rotaryStartAngle,
                                           float rotaryEndAngle, juce::Slider& slider)
{
    const auto fill = slider.findColour(juce::Slider::rotarySliderFillColourId);
    const auto cx = static_cast<float>(x) + static_cast<float>(width) / 2.0f;
    const auto cy = static_cast<float>(y) + static_cast<float>(height) / 2.0f;
    // Half the smaller side less 4, computed in ints; for example, 40 x 50 gives 16. When the
    // radius is zero or less, only the centre dot is drawn.
    const auto radius = static_cast<float>(juce::jmin(width / 2, height / 2) - 4);

    if (radius > 0.0f)
    {
        // Linear between the start and end angles; for example, position 0.5 with angles -2.4 and
        // 2.4 gives 0.
        const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
        const juce::PathStrokeType stroke(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        juce::Path range;
        // The full range is stroked first in the outline colour, and the value arc from the start
        // to the current angle is stroked on top in the fill colour.
        range.addCentredArc(cx, cy, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
        g.setColour(slider.findColour(juce::Slider::rotarySliderOutlineColourId));
        g.strokePath(range, stroke);

        juce::Path value;
        value.addCentredArc(cx, cy, radius, radius, 0.0f, rotaryStartAngle, angle, true);
        g.setColour(fill);
        g.strokePath(value, stroke);
    }

    // The centre dot is always drawn, at 70% of the fill's brightness.
    g.setColour(fill.withMultipliedBrightness(0.7f));
    g.fillEllipse(cx - 2.0f, cy - 2.0f, 4.0f, 4.0f);
}
