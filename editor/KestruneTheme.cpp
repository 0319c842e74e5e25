/*
 * Supplies each colour of the two schemes, chosen by the theme's dark flag when it is asked for,
 * plus four fixed colours that both schemes share. drawPanel paints the rounded panels with a drop
 * shadow, a vertical gradient and a border that shows the highlighted and inactive states.
 * readDarkAppearance and writeAppearance keep the chosen scheme in a small XML file whose root tag
 * and theme attribute must match exactly. Any other content reads as the light scheme.
 */
#include "editor/KestruneTheme.h"

#include "library/WholeFile.h"
#include "library/XmlReading.h"

namespace
{
const juce::String appearanceTag { "KESTRUNE_APPEARANCE" };
const juce::String themeAttribute { "theme" };
// Only the dark value is tested when reading; any other value, including the light one, gives the
// light scheme.
const juce::String darkThemeValue { "dark-green" };
const juce::String lightThemeValue { "light" };

juce::Colour pick(bool dark, juce::uint32 darkArgb, juce::uint32 lightArgb)
{
    return juce::Colour(dark ? darkArgb : lightArgb);
}
} // namespace

juce::Colour KestruneTheme::background() const       { return pick(dark, 0xff202829, 0xffdfcfac); }
juce::Colour KestruneTheme::panel() const            { return pick(dark, 0xff24302f, 0xfff2e7ce); }
juce::Colour KestruneTheme::outline() const          { return pick(dark, 0xff354c48, 0xffb8a78d); }
juce::Colour KestruneTheme::text() const             { return pick(dark, 0xffe9eadb, 0xff302d29); }
juce::Colour KestruneTheme::mutedText() const        { return pick(dark, 0xff9aaaa2, 0xff756a5c); }
juce::Colour KestruneTheme::accent() const           { return pick(dark, 0xffb9e673, 0xffac3e31); }
juce::Colour KestruneTheme::accentText() const       { return pick(dark, 0xff18231d, 0xfffff8ea); }
juce::Colour KestruneTheme::blue() const             { return pick(dark, 0xff81b4cf, 0xff2a5e9a); }
juce::Colour KestruneTheme::orange() const           { return pick(dark, 0xffe0ac6b, 0xffbb601e); }
juce::Colour KestruneTheme::lowKey() const           { return pick(dark, 0xff7cb3c9, 0xff245b99); }
juce::Colour KestruneTheme::rootKey() const          { return pick(dark, 0xffdba66a, 0xffbd5a1c); }
juce::Colour KestruneTheme::highKey() const          { return pick(dark, 0xffd28684, 0xffb13835); }
juce::Colour KestruneTheme::sampleStart() const      { return pick(dark, 0xff81b4cf, 0xff245b99); }
juce::Colour KestruneTheme::sampleEnd() const        { return pick(dark, 0xffd1a5ce, 0xff805092); }
juce::Colour KestruneTheme::menuBackground() const   { return pick(dark, 0xff1d2b27, 0xfff5ecd9); }
juce::Colour KestruneTheme::buttonBackground() const { return pick(dark, 0xff303e3b, 0xffede0c5); }
juce::Colour KestruneTheme::knobTrack() const        { return pick(dark, 0xff3b524b, 0xffc8b89c); }
juce::Colour KestruneTheme::sliderBackground() const { return pick(dark, 0xff101b19, 0xffd3c3a5); }
juce::Colour KestruneTheme::valueBackground() const  { return pick(dark, 0xff172321, 0xfff3ead8); }

// These four stay the same in both schemes, unlike the colour functions above.
const juce::Colour KestruneTheme::muteOn { 0xffad4035 };
const juce::Colour KestruneTheme::muteOnText { 0xfffff8ea };
const juce::Colour KestruneTheme::darkToggleOn { 0xff719953 };
const juce::Colour KestruneTheme::darkToggleOnText { 0xff152118 };

namespace kestrune
{
void drawPanel(juce::Graphics& g, juce::Rectangle<float> area, const KestruneTheme& theme, bool highlighted,
               bool inactive)
{
    constexpr float corner = 7.0f;
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // A faint shadow: the same rounded shape moved 2 pixels down and drawn first, so the panel
    // covers all of it but the lower edge.
    g.setColour(juce::Colour(0xff806d50).withAlpha(0.13f));
    g.fillRoundedRectangle(x, y + 2.0f, w, h, corner);

    juce::Colour top, bottom;
    if (theme.dark)
    {
        // The dark panels keep their own depth instead of following the panel colour.
        top = juce::Colour(inactive ? 0xff273130 : 0xff2a3434);
        bottom = juce::Colour(inactive ? 0xff161f1e : 0xff182121);
    }
    else
    {
        // In the light scheme an inactive panel is 7 % darker, and a highlighted one is slightly
        // lighter at the top.
        const auto base = inactive ? theme.panel().darker(0.07f) : theme.panel();
        top = base.brighter(highlighted ? 0.05f : 0.02f);
        bottom = base.darker(0.04f);
    }
    g.setGradientFill(juce::ColourGradient(top, x + w / 2.0f, y, bottom, x + w / 2.0f, y + h, false));
    g.fillRoundedRectangle(area, corner);

    // Only a highlighted light panel gets the 2-pixel border; in the dark scheme a highlight shows
    // in the border colour alone.
    const bool thickBorder = highlighted && ! theme.dark;
    g.setColour(highlighted ? theme.accent().withAlpha(theme.dark ? 0.58f : 0.9f) : theme.outline().withAlpha(0.85f));
    // The border is inset 1 pixel on each side, and the jmax calls keep a panel under 2 pixels
    // from getting a negative size.
    g.drawRoundedRectangle(x + 1.0f, y + 1.0f, juce::jmax(0.0f, w - 2.0f), juce::jmax(0.0f, h - 2.0f), corner,
                           thickBorder ? 2.0f : 0.8f);
}

bool readDarkAppearance(const juce::File& appearanceFile)
{
    // Read as the product's other documents are: a FIFO, device or huge file at this path must
    // not stall the editor while it opens.
    juce::MemoryBlock data;
    // A missing or unreadable file reads as the light scheme.
    if (! readWholeFile(appearanceFile, data))
        return false;
    const auto root = parseXmlDocument(data.getData(), data.getSize());
    // Tag compared exactly: XmlElement::hasTagName ignores case.
    return root != nullptr && root->getTagName() == appearanceTag
        && root->getStringAttribute(themeAttribute) == darkThemeValue;
}

bool writeAppearance(const juce::File& appearanceFile, bool dark)
{
    juce::XmlElement root(appearanceTag);
    root.setAttribute(themeAttribute, dark ? darkThemeValue : lightThemeValue);
    // The parent folder is created first, so a first save works where the folder doesn't exist
    // yet; if that fails, nothing is written.
    if (appearanceFile.getParentDirectory().createDirectory().failed())
        return false;
    // Written to a temporary file beside it and renamed over it: never half a file.
    return appearanceFile.replaceWithText(root.toString(), false, false, "\r\n");
}
} // namespace kestrune
