// The two colour schemes, the saved choice and the editor's panels.
#include "EditorTesting.h"
#include "editor/KestruneTheme.h"
#include "support/Fixtures.h"

#include <sys/stat.h>

namespace
{
using kestrune::test::coloursNear;
using kestrune::test::TempFolder;

// One row of the role table: the role's name for failure messages, a pointer to the const
// KestruneTheme member function that returns its colour, and the ARGB words expected in the dark
// and light schemes.
struct RoleCase
{
    const char* role;
    // Pointer to a const member function, called as (theme.*colour)() so that one loop can check
    // every role.
    juce::Colour (KestruneTheme::*colour)() const;
    juce::uint32 dark, light;
};

// Adding a colour role to KestruneTheme needs a row here; a role without a row goes unchecked.
const RoleCase roleCases[] = {
    { "background", &KestruneTheme::background, 0xff202829, 0xffdfcfac },
    { "panel", &KestruneTheme::panel, 0xff24302f, 0xfff2e7ce },
    { "outline", &KestruneTheme::outline, 0xff354c48, 0xffb8a78d },
    { "text", &KestruneTheme::text, 0xffe9eadb, 0xff302d29 },
    { "mutedText", &KestruneTheme::mutedText, 0xff9aaaa2, 0xff756a5c },
    { "accent", &KestruneTheme::accent, 0xffb9e673, 0xffac3e31 },
    { "accentText", &KestruneTheme::accentText, 0xff18231d, 0xfffff8ea },
    { "blue", &KestruneTheme::blue, 0xff81b4cf, 0xff2a5e9a },
    { "orange", &KestruneTheme::orange, 0xffe0ac6b, 0xffbb601e },
    { "lowKey", &KestruneTheme::lowKey, 0xff7cb3c9, 0xff245b99 },
    { "rootKey", &KestruneTheme::rootKey, 0xffdba66a, 0xffbd5a1c },
    { "highKey", &KestruneTheme::highKey, 0xffd28684, 0xffb13835 },
    { "sampleStart", &KestruneTheme::sampleStart, 0xff81b4cf, 0xff245b99 },
    { "sampleEnd", &KestruneTheme::sampleEnd, 0xffd1a5ce, 0xff805092 },
    { "menuBackground", &KestruneTheme::menuBackground, 0xff1d2b27, 0xfff5ecd9 },
    { "buttonBackground", &KestruneTheme::buttonBackground, 0xff303e3b, 0xffede0c5 },
    { "knobTrack", &KestruneTheme::knobTrack, 0xff3b524b, 0xffc8b89c },
    { "sliderBackground", &KestruneTheme::sliderBackground, 0xff101b19, 0xffd3c3a5 },
    { "valueBackground", &KestruneTheme::valueBackground, 0xff172321, 0xfff3ead8 },
};

// Each role is read twice from the same theme object, once with `dark` set and once cleared, so
// the test also shows that the colour functions follow the flag's current value on every call.
TEST(KestruneTheme, EveryRoleHasItsColourInBothSchemes)
{
    KestruneTheme theme;
    // A default-constructed theme starts in the light scheme.
    EXPECT_FALSE(theme.dark);
    for (const auto& c : roleCases)
    {
        // Puts the role's name into the message of any failing expectation inside this iteration.
        SCOPED_TRACE(c.role);
        theme.dark = true;
        EXPECT_EQ((theme.*c.colour)().getARGB(), c.dark);
        theme.dark = false;
        EXPECT_EQ((theme.*c.colour)().getARGB(), c.light);
    }
}

//==================================================================================================
struct AppearanceCase
{
    const char* name;
    const char* content;
    bool dark;
};

// Only a root named exactly KESTRUNE_APPEARANCE with theme exactly "dark-green" reads as dark.
// Malformed XML, another root, a missing attribute, a change of letter case, a trailing space and
// "light" all fall back to light. The last case is byte for byte what writeAppearance produces.
const AppearanceCase appearanceCases[] = {
    { "empty file", "", false },
    { "not XML", "dark-green", false },
    { "unclosed element", "<KESTRUNE_APPEARANCE theme=\"dark-green\">", false },
    { "another root", "<KESTRUNE theme=\"dark-green\"/>", false },
    { "root in lower case", "<kestrune_appearance theme=\"dark-green\"/>", false },
    { "no theme", "<KESTRUNE_APPEARANCE/>", false },
    { "value in other letter case", "<KESTRUNE_APPEARANCE theme=\"Dark-Green\"/>", false },
    { "value with a space", "<KESTRUNE_APPEARANCE theme=\"dark-green \"/>", false },
    { "other value", "<KESTRUNE_APPEARANCE theme=\"dark\"/>", false },
    { "light", "<KESTRUNE_APPEARANCE theme=\"light\"/>", false },
    { "dark green", "<KESTRUNE_APPEARANCE theme=\"dark-green\"/>", true },
    { "dark green as saved", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                             "<KESTRUNE_APPEARANCE theme=\"dark-green\"/>\r\n", true },
};

TEST(Appearance, OnlyTheExactDarkGreenThemeIsDark)
{
    TempFolder temp;
    const auto file = temp.file("Appearance.xml");
    for (const auto& c : appearanceCases)
    {
        SCOPED_TRACE(c.name);
        // ASSERT stops the test if the file cannot be rewritten, since later cases would otherwise
        // read the previous case's content.
        ASSERT_TRUE(file.replaceWithText(c.content));
        EXPECT_EQ(kestrune::readDarkAppearance(file), c.dark);
    }
}

// Paths that exist but cannot be read as a small XML file: a directory, a named pipe and an
// endless device. Each one, like a missing path, must read as light.
TEST(Appearance, WhatCannotBeReadIsLight)
{
    TempFolder temp;
    ASSERT_TRUE(temp.file("folder").createDirectory());
    const auto fifo = temp.file("fifo");
    // mkfifo creates a named pipe readable and writable by the owner only (0600). Nothing ever
    // writes to it.
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);

    EXPECT_FALSE(kestrune::readDarkAppearance(temp.file("missing.xml")));
    EXPECT_FALSE(kestrune::readDarkAppearance(temp.file("folder")));
    EXPECT_FALSE(kestrune::readDarkAppearance(fifo));   // returns instead of waiting for a writer
    EXPECT_FALSE(kestrune::readDarkAppearance(juce::File("/dev/zero")));
}

TEST(Appearance, IsSavedWithItsFolderAndReadBack)
{
    TempFolder temp;
    // The config/Kestrune folders do not exist yet, so writeAppearance must create them before it
    // writes.
    const auto file = temp.file("config/Kestrune/Appearance.xml");
    const struct
    {
        bool dark;
        const char* text;
    } saves[] = {
        { true, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KESTRUNE_APPEARANCE theme=\"dark-green\"/>\r\n" },
        { false, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KESTRUNE_APPEARANCE theme=\"light\"/>\r\n" },
    };
    for (const auto& save : saves)
    {
        SCOPED_TRACE(save.dark ? "dark" : "light");
        ASSERT_TRUE(kestrune::writeAppearance(file, save.dark));
        // The saved text is exact, including the XML declaration and the CRLF line ends.
        EXPECT_EQ(file.loadFileAsString(), save.text);
        EXPECT_EQ(kestrune::readDarkAppearance(file), save.dark);
        // The folder holds only the appearance file after each save, so saving leaves no second or
        // temporary file beside it.
        EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
    }
}

TEST(Appearance, SavingFailsWhereNoFileCanBe)
{
    TempFolder temp;
    // A regular file stands where the Kestrune folder would have to be created, so writeAppearance
    // must fail and leave that file's content unchanged.
    const auto blocker = temp.file("blocker");
    ASSERT_TRUE(blocker.replaceWithText("a file, not a folder"));
    EXPECT_FALSE(kestrune::writeAppearance(blocker.getChildFile("Kestrune/Appearance.xml"), true));
    EXPECT_EQ(blocker.loadFileAsString(), "a file, not a folder");

    // Here a directory occupies the target path itself. The write must fail and leave the
    // directory's child file in place.
    const auto folder = temp.file("Appearance.xml");
    ASSERT_TRUE(folder.getChildFile("inside").create());
    EXPECT_FALSE(kestrune::writeAppearance(folder, true));
    EXPECT_TRUE(folder.getChildFile("inside").existsAsFile());

    // Only the blocker file and the Appearance.xml directory remain, so neither failed save
    // created anything else.
    EXPECT_EQ(temp.folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 2);
}

//==================================================================================================
struct PanelCase
{
    const char* name;
    bool dark, highlighted, inactive;
    juce::Colour top, bottom, border;
    // True when the border is drawn 2 units wide instead of 0.8, which in these cases is only the
    // light selected layer.
    bool thickBorder;
};

// The light cases derive their expected fills from the theme's own panel colour: an inactive layer
// is first darkened by 0.07. The dark cases use fixed ARGB words.
std::vector<PanelCase> panelCases()
{
    // `light` is the default light scheme and `dark` is built in the dark scheme, so accent and
    // outline come from the matching scheme.
    const KestruneTheme light, dark { true };
    const auto paper = light.panel(), shadedPaper = paper.darker(0.07f);
    return {
        { "light selected layer", false, true, false, paper.brighter(0.05f), paper.darker(0.04f),
          light.accent().withAlpha(0.9f), true },
        { "light other layer", false, false, true, shadedPaper.brighter(0.02f), shadedPaper.darker(0.04f),
          light.outline().withAlpha(0.85f), false },
        { "light section", false, false, false, paper.brighter(0.02f), paper.darker(0.04f),
          light.outline().withAlpha(0.85f), false },
        { "dark selected layer", true, true, false, juce::Colour(0xff2a3434), juce::Colour(0xff182121),
          dark.accent().withAlpha(0.58f), false },
        { "dark other layer", true, false, true, juce::Colour(0xff273130), juce::Colour(0xff161f1e),
          dark.outline().withAlpha(0.85f), false },
    };
}

// The panel (10, 10, 100, 60) drawn four times enlarged over the scheme's background, so that
// thin borders cover whole pixels.
TEST(DrawPanel, ShadowGradientAndBorder)
{
    constexpr int scale = 4;
    // pixel truncates a unit coordinate to a pixel index (11.75 → 47). centreOf maps a pixel back
    // to the unit coordinate of its centre (row 44 → 11.125).
    const auto pixel = [](float units) { return static_cast<int>(units * scale); };
    const auto centreOf = [](int pixelIndex) { return (static_cast<float>(pixelIndex) + 0.5f) / scale; };

    for (const auto& c : panelCases())
    {
        SCOPED_TRACE(c.name);
        KestruneTheme theme;
        theme.dark = c.dark;
        juce::Image image(juce::Image::ARGB, 120 * scale, 80 * scale, true);
        {
            juce::Graphics g(image);
            g.fillAll(theme.background());
            g.addTransform(juce::AffineTransform::scale(scale));
            kestrune::drawPanel(g, { 10.0f, 10.0f, 100.0f, 60.0f }, theme, c.highlighted, c.inactive);
        }
        kestrune::test::savePicture(image, juce::String("panel-") + juce::String(c.name).replace(" ", "-"));

        // The expected fill interpolates linearly from `top` to `bottom` over the panel's 60 units
        // starting at y = 10. For example, row 160 has its centre at 40.125, which gives a
        // proportion of about 0.502.
        const auto fillAt = [&](int row) { return c.top.interpolatedWith(c.bottom, (centreOf(row) - 10.0f) / 60.0f); };
        // Column 240 is the panel's horizontal centre (60 units), away from the side borders.
        const int x = pixel(60.0f);

        // The top border is centred on y = 11: 0.8 units wide, or 2 when thick, reaching the rows
        // at its edges, 10 and 11.75.
        const int borderRow = pixel(11.0f);
        EXPECT_TRUE(coloursNear(image.getPixelAt(x, borderRow), fillAt(borderRow).overlaidWith(c.border)));
        for (const int edgeRow : { pixel(10.0f), pixel(11.75f) })
            EXPECT_TRUE(coloursNear(image.getPixelAt(x, edgeRow),
                                    c.thickBorder ? fillAt(edgeRow).overlaidWith(c.border) : fillAt(edgeRow)))
                << "row " << edgeRow;
        // Row 38 (y 9.5) lies above the panel, where only the background shows.
        EXPECT_TRUE(coloursNear(image.getPixelAt(x, pixel(11.0f) - 6), theme.background())) << "above the border";

        for (const float y : { 20.0f, 40.0f, 65.0f })
            EXPECT_TRUE(coloursNear(image.getPixelAt(x, pixel(y)), fillAt(pixel(y)))) << "at y " << y;

        // Shadow: 2 units below the panel.
        const auto shadow = theme.background().overlaidWith(juce::Colour(0xff806d50).withAlpha(0.13f));
        // Row 284 lies inside the 2-unit shadow under the panel's bottom edge at 70; row 290
        // (72.5) is past it, on plain background.
        EXPECT_TRUE(coloursNear(image.getPixelAt(x, pixel(71.0f)), shadow));
        EXPECT_TRUE(coloursNear(image.getPixelAt(x, pixel(72.5f)), theme.background()));
    }
}
} // namespace
