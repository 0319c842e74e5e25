/*
 * Draws Kestrune's buttons, combo boxes, sliders and knobs with colours read from the referenced
 * theme at each paint call, so a scheme change shows at the next repaint. The pop-up menu colours
 * are the exception: they are set once and must be set again through applyMenuColours. Anonymous
 * helpers hold the shared geometry (half-pixel inset bounds, vertical gradients, arcs) and the
 * special artwork that drawButtonBackground and drawButtonText pick by component ID. Value boxes
 * are bar sliders: createSliderTextBox makes their labels editable by double click and adds this
 * object as key listener to each text editor they show, so keyPressed can pass Tab to onTabKey.
 * Anything not handled here goes to the base class.
 */
#include "editor/KestruneLookAndFeel.h"

#include "editor/EditorFonts.h"

namespace
{
// Colours of a single painter, as a dark / light pair.
juce::Colour pick(const KestruneTheme& theme, juce::uint32 darkArgb, juce::uint32 lightArgb)
{
    // theme.dark is read at each call, so every painter follows the current scheme without being
    // rebuilt.
    return juce::Colour(theme.dark ? darkArgb : lightArgb);
}

constexpr float buttonCorner = 3.5f;

// The button's bounds pulled in by half a pixel, so that thin outlines fall on whole pixels.
juce::Rectangle<float> innerBounds(const juce::Component& component)
{
    const auto bounds = component.getLocalBounds().toFloat();
    // The jmax guards keep the size at zero for a component under one pixel: a 0 x 0 component
    // gives an empty rectangle at (0.5, 0.5), not a negative one.
    return { bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax(0.0f, bounds.getWidth() - 1.0f),
             juce::jmax(0.0f, bounds.getHeight() - 1.0f) };
}

juce::ColourGradient verticalGradient(juce::Colour top, juce::Colour bottom, juce::Rectangle<float> area)
{
    // A linear gradient from the top edge to the bottom edge at one x, so the colour changes only
    // vertically.
    return juce::ColourGradient(top, area.getX(), area.getY(), bottom, area.getX(), area.getBottom(), false);
}

void drawPresetScreen(juce::Graphics& g, const juce::Button& button, const KestruneTheme& theme)
{
    const auto frame = innerBounds(button);
    g.setColour(pick(theme, 0xff50635a, 0xffa89472));
    g.fillRoundedRectangle(frame, buttonCorner);

    // The outer rounded rectangle is left showing as a 2-pixel bezel around the screen drawn
    // inside it.
    const auto screen = frame.reduced(2.0f);
    g.setGradientFill(verticalGradient(pick(theme, 0xff202e28, 0xfffff7db), pick(theme, 0xff14201a, 0xffe8d3a4),
                                       screen));
    g.fillRoundedRectangle(screen, 2.0f);
}

void drawPresetName(juce::Graphics& g, const juce::TextButton& button, const KestruneTheme& theme)
{
    const auto bounds = button.getLocalBounds();
    // Example: a 200 x 24 button gives the text area (8, 2, 184, 20); the jmax calls keep a button
    // narrower than 16 or shorter than 4 pixels from giving a negative size.
    const juce::Rectangle<int> area(bounds.getX() + 8, bounds.getY() + 2, juce::jmax(0, bounds.getWidth() - 16),
                                    juce::jmax(0, bounds.getHeight() - 4));
    // Long names are squeezed and cut by drawFittedText; the clip keeps the margins clear whatever
    // the font does.
    const juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(area);
    g.setColour(theme.text());
    g.setFont(kestrune::editorMonospacedFont(13.0f, true));
    g.drawFittedText(button.getButtonText(), area, juce::Justification::centredLeft, 1);
}

// Eight teeth (outer radius 9, root radius 7) around a round hole of diameter 6.4.
void drawGear(juce::Graphics& g, const juce::Button& button, const KestruneTheme& theme)
{
    constexpr int points = 32;
    const auto centre = button.getLocalBounds().toFloat().getCentre();
    juce::Path gear;
    for (int j = 0; j < points; ++j)
    {
        // Angles run clockwise from twelve o'clock (x by sine, y by minus cosine), so point 0 lies
        // straight above the centre.
        const auto angle = static_cast<float>(j) * juce::MathConstants<float>::twoPi / static_cast<float>(points);
        // In each run of four points the second and third sit on the tip radius, giving a
        // flat-topped tooth; 32 points / 4 = 8 teeth.
        const auto radius = (j % 4 == 1 || j % 4 == 2) ? 9.0f : 7.0f;
        const juce::Point<float> point(centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle));
        if (j == 0)
            gear.startNewSubPath(point);
        else
            gear.lineTo(point);
    }
    gear.closeSubPath();
    gear.addEllipse(centre.x - 3.2f, centre.y - 3.2f, 6.4f, 6.4f);
    // Even-odd filling makes the inner circle a hole whichever way its path winds.
    gear.setUsingNonZeroWinding(false);

    g.setColour(theme.text());
    g.fillPath(gear);
}

void strokeArc(juce::Graphics& g, float cx, float cy, float radius, float fromAngle, float toAngle,
               const juce::PathStrokeType& stroke)
{
    juce::Path arc;
    // Angles are radians clockwise from twelve o'clock; each arc is started as its own open
    // sub-path.
    arc.addCentredArc(cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.strokePath(arc, stroke);
}
} // namespace

KestruneLookAndFeel::KestruneLookAndFeel(const KestruneTheme& activeTheme) : theme(activeTheme)
{
    // The theme is held by reference and must outlive this object; in the editor it is declared
    // before lookAndFeel, so it is built first.
    applyMenuColours();
}

KestruneLookAndFeel::~KestruneLookAndFeel() = default;

void KestruneLookAndFeel::applyMenuColours()
{
    setColour(juce::PopupMenu::backgroundColourId, theme.menuBackground());
    setColour(juce::PopupMenu::textColourId, theme.text());
    setColour(juce::PopupMenu::highlightedBackgroundColourId, theme.accent());
    setColour(juce::PopupMenu::highlightedTextColourId, theme.accentText());
    // Section headers ("Factory", "User") in the menu's text colour, bold as JUCE draws them: the
    // base's default is white, which the light scheme's cream menu swallows.
    setColour(juce::PopupMenu::headerTextColourId, theme.text());
}

void KestruneLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                               const juce::Colour& backgroundColour,
                                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The preset display is a screen, not something to press: it ignores hover and clicks.
    if (button.getComponentID() == "presetDisplay")
    {
        drawPresetScreen(g, button, theme);
        return;
    }

    auto base = backgroundColour;
    // Hover brightens and a press darkens; both apply when a hovered button is held down.
    if (shouldDrawButtonAsHighlighted)
        base = base.brighter(0.12f);
    if (shouldDrawButtonAsDown)
        base = base.darker(0.15f);

    const auto area = innerBounds(button);
    g.setGradientFill(verticalGradient(base.brighter(0.08f), base.darker(0.18f), area));
    g.fillRoundedRectangle(area, buttonCorner);

    // The outline colour follows the toggle state, so an on toggle is marked by its edge as well
    // as by whatever fill colour it was given.
    const auto outline = button.getToggleState() ? pick(theme, 0xff849c60, 0xff8e3527)
                                                 : pick(theme, 0xff53655b, 0xffa39379);
    g.setColour(outline.withAlpha(0.75f));
    g.drawRoundedRectangle(area, buttonCorner, 0.8f);
}

void KestruneLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto id = button.getComponentID();
    if (id == "presetDisplay")
        drawPresetName(g, button, theme);
    else if (id == "SettingsCog")
        drawGear(g, button, theme);
    else
        QuenmoorLookAndFeel::drawButtonText(g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

void KestruneLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    // The arrow-button parameters are ignored; the whole box is drawn at the half-pixel inset.
    const juce::Rectangle<float> area(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f);
    const auto background = box.findColour(juce::ComboBox::backgroundColourId);
    g.setGradientFill(verticalGradient(background.brighter(0.07f), background.darker(0.12f), area));
    g.fillRoundedRectangle(area, buttonCorner);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId).withAlpha(0.65f));
    g.drawRoundedRectangle(area, buttonCorner, 0.8f);

    // The chevron is centred 12.5 pixels from the right edge: in a 100 x 20 box it runs (84.5,
    // 8.5) to (87.5, 12) to (90.5, 8.5), a downward V.
    const auto ax = static_cast<float>(width) - 12.5f, ay = static_cast<float>(height) / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath(ax - 3.0f, ay - 1.5f);
    chevron.lineTo(ax, ay + 2.0f);
    chevron.lineTo(ax + 3.0f, ay - 1.5f);
    g.setColour(theme.accent());
    g.strokePath(chevron, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void KestruneLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                           juce::Slider& slider)
{
    // The control's fill colour serves both as the value box edge and as the horizontal thumb.
    const auto fill = slider.findColour(juce::Slider::rotarySliderFillColourId);

    if (slider.isBar())
    {
        // A value box: a small field edged in the control's colour; the slider's text box draws
        // the value on top.
        constexpr float corner = 2.5f;
        const auto area = innerBounds(slider);
        g.setColour(pick(theme, 0xff172321, 0xffe4d6ba));
        g.fillRoundedRectangle(area, corner);
        g.setColour(fill.withAlpha(theme.dark ? 0.65f : 0.45f));
        g.drawRoundedRectangle(area, corner, 0.8f);
        return;
    }

    if (slider.isHorizontal())
    {
        // The track reaches 8 pixels past the slider's range on each side (see getSliderLayout),
        // so the thumb stays inside it at both ends.
        const auto middle = static_cast<float>(y) + static_cast<float>(height) / 2.0f;
        // Example: with x 8 and width 84 the track spans 0 to 100 and is 14 pixels tall around the
        // middle, and the 16-pixel thumb centred on sliderPos stays inside it at both ends.
        const juce::Rectangle<float> track(static_cast<float>(x) - 8.0f, middle - 7.0f,
                                           static_cast<float>(width) + 16.0f, 14.0f);
        g.setColour(slider.findColour(juce::Slider::backgroundColourId));
        g.fillRect(track);
        g.setColour(slider.findColour(juce::Slider::rotarySliderOutlineColourId));
        g.drawRect(track, 1.0f);
        g.setColour(fill);
        g.fillRect(sliderPos - 8.0f, middle - 5.0f, 16.0f, 10.0f);
        return;
    }

    // Vertical and other linear styles use the base drawing unchanged.
    QuenmoorLookAndFeel::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                          slider);
}

void KestruneLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPosProportional, float rotaryStartAngle,
                                           float rotaryEndAngle, juce::Slider& slider)
{
    // Ring thickness t, knob radius k and track radius a scale with the knob; below 4 x 4 pixels
    // fixed minimums keep every step drawable.
    const auto outerRadius = static_cast<float>(juce::jmin(width, height)) / 2.0f - 1.0f;
    float t = 1.5f, k = 1.0f, a = 0.25f;
    if (outerRadius > 1.0f)
    {
        // Example: a 40 x 40 knob gives outerRadius 19, t = 3.42, k = 13.58 and a = 17.29, so the
        // ring spans 15.58 to 19 and the body stops 2 pixels inside it.
        t = juce::jlimit(1.5f, 4.0f, 0.18f * outerRadius);
        k = juce::jmax(1.0f, outerRadius - t - 2.0f);
        a = outerRadius - t / 2.0f;
    }

    const auto cx = static_cast<float>(x) + static_cast<float>(width) / 2.0f;
    const auto cy = static_cast<float>(y) + static_cast<float>(height) / 2.0f;
    // The angle is interpolated linearly, so a value of 0.5 lands halfway round the travel.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const bool enabled = slider.isEnabled();

    // Track: a dark groove under the control's track colour.
    g.setColour(pick(theme, 0xff101918, 0xffb7a78d));
    // The groove is 2 pixels wider than the ring, so it shows as a 1-pixel border on each side of
    // it.
    strokeArc(g, cx, cy, a, rotaryStartAngle, rotaryEndAngle,
              juce::PathStrokeType(t + 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    const juce::PathStrokeType ring(t, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    g.setColour(slider.findColour(juce::Slider::rotarySliderOutlineColourId).withAlpha(0.6f));
    strokeArc(g, cx, cy, a, rotaryStartAngle, rotaryEndAngle, ring);

    // At the minimum the value arc would start and end at the same angle, so none is drawn.
    if (sliderPosProportional > 0.0f)
    {
        g.setColour(slider.findColour(juce::Slider::rotarySliderFillColourId)
                        .withMultipliedAlpha(enabled ? 0.95f : 0.38f));
        strokeArc(g, cx, cy, a, rotaryStartAngle, angle, ring);
    }

    // Body, lit from the top left.
    juce::Path body;
    body.addEllipse(cx - k, cy - k, 2.0f * k, 2.0f * k);
    g.setGradientFill(juce::ColourGradient(pick(theme, 0xff626d69, 0xfffff8e9), cx - 0.55f * k, cy - k,
                                           pick(theme, 0xff202a29, 0xffc5b393), cx + 0.55f * k, cy + k, false));
    g.fillPath(body);

    // A faint grip band turning with the value.
    {
        juce::Path band;
        // A strip 0.62k wide and 2k tall centred on the origin, rotated by the value angle and
        // then moved to the knob centre; the clip below trims its corners to the round body.
        band.addRectangle(-0.31f * k, -k, 0.62f * k, 2.0f * k);
        band.applyTransform(juce::AffineTransform::rotation(angle).translated(cx, cy));
        const juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(body);
        g.setColour(pick(theme, 0xffb0c1ae, 0xff7f6b50).withAlpha(0.18f));
        g.fillPath(band);
        g.setColour(pick(theme, 0xff111c19, 0xff6d5c47).withAlpha(0.12f));
        g.strokePath(band, juce::PathStrokeType(0.8f));
    }

    g.setColour(pick(theme, 0xff718479, 0xff897c69).withAlpha(0.9f));
    g.drawEllipse(cx - k, cy - k, 2.0f * k, 2.0f * k, 1.0f);

    const auto edgeRadius = k - 0.7f;
    g.setColour(juce::Colours::white.withAlpha(0.27f));
    // Highlight across the top, about -77 to 37 degrees, and shade round the lower right from
    // about 72 to 215 degrees, matching the body gradient's top-left light.
    strokeArc(g, cx, cy, edgeRadius, -1.35f, 0.65f,
              juce::PathStrokeType(0.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    strokeArc(g, cx, cy, edgeRadius, 1.25f, 3.75f,
              juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto sine = std::sin(angle), cosine = std::cos(angle);
    g.setColour(pick(theme, 0xffe1e8d6, 0xff423b34).withAlpha(enabled ? 0.9f : 0.36f));
    // The pointer runs from 24 % to 80 % of the body radius along the value angle; its width is 15
    // % of k held within 1.2 to 2.2, e.g. 2.04 for k = 13.58.
    g.drawLine({ cx + 0.24f * k * sine, cy - 0.24f * k * cosine, cx + 0.8f * k * sine, cy - 0.8f * k * cosine },
               juce::jlimit(1.2f, 2.2f, 0.15f * k));
}

juce::Label* KestruneLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // Sliders that aren't bars keep the base label unchanged.
    auto* label = QuenmoorLookAndFeel::createSliderTextBox(slider);
    if (! slider.isBar())
        return label;

    if (slider.getComponentID() == "loopmode")
    {
        // Clicking the loop mode cycles it, so the box only shows the value.
        label->setEditable(false, false, false);
        label->setInterceptsMouseClicks(false, false);
        return label;
    }

    // A single click or a drag adjusts the value; a double click types one.
    label->setEditable(false, true, false);
    // A new text editor is made each time editing starts, so the Tab handling is attached at every
    // show; with Tab not typed as a character, it reaches keyPressed.
    label->onEditorShow = [this, label]
    {
        if (auto* editor = label->getCurrentTextEditor())
        {
            editor->setTabKeyUsedAsCharacter(false);
            editor->addKeyListener(this);
        }
    };
    return label;
}

juce::Slider::SliderLayout KestruneLookAndFeel::getSliderLayout(juce::Slider& slider)
{
    auto layout = QuenmoorLookAndFeel::getSliderLayout(slider);
    // Room for the track that drawLinearSlider extends 8 pixels past each end.
    if (slider.isHorizontal() && ! slider.isBar() && layout.sliderBounds.getWidth() > 16)
        layout.sliderBounds.reduce(8, 0);
    return layout;
}

bool KestruneLookAndFeel::keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // With no handler set or no source component there is nothing to pass the key to.
    if (key.getKeyCode() != juce::KeyPress::tabKey || onTabKey == nullptr || originatingComponent == nullptr)
        return false;

    // The key comes from the label's text editor, so the walk climbs its parents to the owning
    // slider; the first slider found decides.
    for (auto* component = originatingComponent; component != nullptr; component = component->getParentComponent())
    {
        if (auto* slider = dynamic_cast<juce::Slider*>(component))
        {
            // A Tab inside a slider that isn't a bar is left to normal handling.
            if (! slider->isBar())
                return false;
            onTabKey(*slider, key.getModifiers().isShiftDown());
            return true;
        }
    }
    return false;
}
