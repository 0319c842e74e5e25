// Buttons, knobs and value boxes as they paint through KestruneLookAndFeel, and Tab in the value
// boxes.
#include "EditorTesting.h"
#include "editor/KestruneLookAndFeel.h"

#include <cmath>
#include <vector>


namespace
{
using kestrune::test::coloursNear;
using kestrune::test::savePicture;

// Fixture for painting tests: one theme and a KestruneLookAndFeel built on it. Each test sets
// theme.dark, then either snapshots a component through the look-and-feel or queries the
// look-and-feel directly.
class KestruneLook : public testing::Test
{
protected:
    // Declared before any component, so it outlives them all.
    KestruneTheme theme;
    // Initialised from theme, so it must be declared after it. Members are constructed in
    // declaration order.
    KestruneLookAndFeel lookAndFeel { theme };

    // Attaches the look-and-feel only while the image is made. The scale multiplies the image
    // size: at 4 an 80 x 24 button gives a 320 x 96 image, and every pixel coordinate the tests
    // read is in that enlarged grid.
    juce::Image snapshot(juce::Component& component, float scale = 1.0f)
    {
        component.setLookAndFeel(&lookAndFeel);
        // The true includes child components, so a slider's text box is painted into the image
        // too.
        auto image = component.createComponentSnapshot(component.getLocalBounds(), true, scale);
        // Detached again so the component no longer refers to the fixture's look-and-feel once the
        // snapshot is taken.
        component.setLookAndFeel(nullptr);
        return image;
    }

    // Sets a slider up in the editor's order: the ID before the text box exists, so that the
    // look-and-feel sees it when it makes the box.
    static void addSlider(juce::Component& parent, juce::Slider& slider, const char* id,
                          juce::Slider::SliderStyle style, bool textBoxReadOnly = false)
    {
        slider.setComponentID(id);
        // Adding the slider to the parent first lets it inherit the parent's look-and-feel. That
        // look-and-feel then creates the text box in the next two calls.
        parent.addAndMakeVisible(slider);
        slider.setSliderStyle(style);
        // Every slider set up here gets a 70 x 22 box below it. The readOnly flag is passed
        // straight through as the box's read-only setting.
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, textBoxReadOnly, 70, 22);
    }

    // A text button coloured as the editor colours its buttons.
    void colourButton(juce::TextButton& button)
    {
        button.setColour(juce::TextButton::buttonColourId, theme.buttonBackground());
        button.setColour(juce::TextButton::textColourOffId, theme.text());
        // In the dark scheme the on colours are fixed theme constants. In the light scheme the on
        // fill is the accent.
        button.setColour(juce::TextButton::buttonOnColourId, theme.dark ? KestruneTheme::darkToggleOn : theme.accent());
        button.setColour(juce::TextButton::textColourOnId,
                         theme.dark ? KestruneTheme::darkToggleOnText : juce::Colour(0xfffff8ea));
    }
};

// The text box of a slider or combo box.
juce::Label* textBoxOf(juce::Component& component)
{
    // Returns the first Label among the direct children, or nullptr if there is none. Callers
    // assert the result before using it.
    for (auto* child : component.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

// Used for trace messages and for the names of the saved pictures.
const char* schemeName(bool dark)
{
    return dark ? "dark" : "light";
}

//==================================================================================================
TEST_F(KestruneLook, MenuColoursFollowTheTheme)
{
    // For each scheme the menu colours are reapplied after theme.dark changes, and only then read
    // back from the look-and-feel.
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE(schemeName(dark));
        theme.dark = dark;
        lookAndFeel.applyMenuColours();
        EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::backgroundColourId).getARGB(), theme.menuBackground().getARGB());
        EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::textColourId).getARGB(), theme.text().getARGB());
        EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), theme.accent().getARGB());
        EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::highlightedTextColourId).getARGB(), theme.accentText().getARGB());
        EXPECT_EQ(lookAndFeel.findColour(juce::PopupMenu::headerTextColourId).getARGB(), theme.text().getARGB());
    }
    // What the product does not recolour keeps the house defaults.
    EXPECT_EQ(lookAndFeel.findColour(juce::ResizableWindow::backgroundColourId).getARGB(), 0xff111317u);
    EXPECT_EQ(lookAndFeel.findColour(juce::Slider::textBoxOutlineColourId).getARGB(), 0u);
}

TEST_F(KestruneLook, ButtonOutlineShowsTheToggleState)
{
    // One row per scheme and toggle state, giving the exact ARGB expected for the outline.
    const struct
    {
        bool dark, on;
        juce::uint32 outline;
    } cases[] = {
        { true, true, 0xff849c60 },
        { true, false, 0xff53655b },
        { false, true, 0xff8e3527 },
        { false, false, 0xffa39379 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(schemeName(c.dark)) + (c.on ? " on" : " off"));
        theme.dark = c.dark;
        // A fresh button per case, so no toggle or mouse state carries over from the previous
        // case.
        juce::TextButton button("LOOP");
        colourButton(button);
        button.setSize(80, 24);
        button.setToggleState(c.on, juce::dontSendNotification);

        // Four times enlarged, pixel row 1 lies inside the 0.8-unit outline and above the fill.
        const auto image = snapshot(button, 4.0f);
        savePicture(image, juce::String("button-") + schemeName(c.dark) + (c.on ? "-on" : "-off"));
        // x 160 is the horizontal middle of the 320-pixel-wide image. The snapshot starts
        // transparent, so the outline pixel keeps its alpha, expected here as 0.75 of the case's
        // outline colour.
        EXPECT_TRUE(coloursNear(image.getPixelAt(160, 1), juce::Colour(c.outline).withAlpha(0.75f)));
    }
}

TEST_F(KestruneLook, HoverBrightensAndPressDarkensTheFill)
{
    // For each state, the amounts the base button colour is expected to be brightened and then
    // darkened by before the vertical gradient is applied.
    const struct
    {
        juce::Button::ButtonState state;
        const char* name;
        float brighter, darker;
    } states[] = {
        { juce::Button::buttonNormal, "normal", 0.0f, 0.0f },
        { juce::Button::buttonOver, "over", 0.12f, 0.0f },
        { juce::Button::buttonDown, "down", 0.12f, 0.15f },   // a pressed button is also under the mouse
    };
    for (const bool dark : { false, true })
    {
        theme.dark = dark;
        // Reset for each scheme. The states are listed normal, over, down, so each check compares
        // against the state just before it.
        float previousBrightness = 0.0f;
        for (const auto& s : states)
        {
            SCOPED_TRACE(juce::String(schemeName(dark)) + " " + s.name);
            juce::TextButton button;
            colourButton(button);
            button.setSize(80, 24);
            // Forces the drawn state without any real mouse.
            button.setState(s.state);
            const auto image = snapshot(button);

            // The fill runs from the base brightened by 0.08 at y 0.5 to darkened by 0.18 at y 23.5.
            const auto base = theme.buttonBackground().brighter(s.brighter).darker(s.darker);
            // The centre of pixel row 12 is at y 12.5, which is 12 units below the gradient's
            // start at 0.5 along a 23-unit run to 23.5. That gives an interpolation of 12/23. x 40
            // is the middle of the 80-wide button.
            const auto expected = base.brighter(0.08f).interpolatedWith(base.darker(0.18f), 12.0f / 23.0f);
            const auto actual = image.getPixelAt(40, 12);
            EXPECT_TRUE(coloursNear(actual, expected));
            if (s.state == juce::Button::buttonOver)
            {
                // Hover must come out brighter than normal.
                EXPECT_GT(actual.getBrightness(), previousBrightness);
            }
            else if (s.state == juce::Button::buttonDown)
            {
                // Pressed must come out darker than hover, although its base colour has also been
                // brightened by 0.12.
                EXPECT_LT(actual.getBrightness(), previousBrightness);
            }
            // Carries this state's brightness to the next state's comparison.
            previousBrightness = actual.getBrightness();
        }
    }
}

// The component ID "presetDisplay" selects a screen-like drawing. The test checks that it looks
// the same in every mouse state, checks its frame and screen colours, and checks that the name is
// kept inside the margins.
TEST_F(KestruneLook, PresetDisplayIsAScreenThatIgnoresTheMouse)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE(schemeName(dark));
        theme.dark = dark;
        // The text is far wider than the 180-unit display, so the margin check below has text to
        // clip.
        juce::TextButton display("A PRESET NAME FAR TOO LONG FOR THE SCREEN OF THE DISPLAY");
        display.setComponentID("presetDisplay");
        colourButton(display);
        display.setSize(180, 30);

        // At scale 2 the image is 360 x 60, so one unit is two pixels.
        const auto normal = snapshot(display, 2.0f);
        savePicture(normal, juce::String("preset-display-") + schemeName(dark));
        for (const auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
        {
            display.setState(state);
            const auto image = snapshot(display, 2.0f);
            // Compared pixel by pixel; the ASSERT stops at the first difference and reports its
            // state and position.
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    ASSERT_EQ(image.getPixelAt(x, y).getARGB(), normal.getPixelAt(x, y).getARGB())
                        << "state " << state << " at " << x << ", " << y;
        }
        // Back to normal, so the blank picture below is taken in the same state as the normal one
        // it is compared with.
        display.setState(juce::Button::buttonNormal);

        // Frame 2 units wide, then the screen's gradient (top and bottom at y 2.5 and 27.5).
        EXPECT_EQ(normal.getPixelAt(3, 30).getARGB(), dark ? 0xff50635au : 0xffa89472u);
        const auto screenTop = juce::Colour(dark ? 0xff202e28 : 0xfffff7db);
        const auto screenBottom = juce::Colour(dark ? 0xff14201a : 0xffe8d3a4);
        // Pixel (8, 30) is centred at unit (4.25, 15.25). That is 12.75 units below the screen's
        // top at 2.5, over the 25 units to 27.5, which gives the 12.75/25 blend.
        EXPECT_TRUE(coloursNear(normal.getPixelAt(8, 30), screenTop.interpolatedWith(screenBottom, 12.75f / 25.0f)));

        // The name stays out of the 8-unit margins, whatever its length.
        display.setButtonText({});
        const auto blank = snapshot(display, 2.0f);
        int textPixels = 0;
        for (int y = 0; y < blank.getHeight(); ++y)
            for (int x = 0; x < blank.getWidth(); ++x)
            {
                const bool differs = normal.getPixelAt(x, y) != blank.getPixelAt(x, y);
                // In pixels the 8-unit side margins are 16 wide. The 4 pixel rows at top and
                // bottom are the 2-unit frame.
                const bool inMargin = x < 16 || x >= blank.getWidth() - 16 || y < 4 || y >= blank.getHeight() - 4;
                ASSERT_FALSE(differs && inMargin) << "text at " << x << ", " << y;
                textPixels += differs ? 1 : 0;
            }
        // Requiring over 500 changed pixels shows the name is actually drawn, not just kept out of
        // the margins.
        EXPECT_GT(textPixels, 500);
    }
}

TEST_F(KestruneLook, SettingsCogIsAGearWithEightTeethAndAHole)
{
    // At scale 4 the 40 x 30 buttons give 160 x 120 images.
    constexpr float scale = 4.0f;
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE(schemeName(dark));
        theme.dark = dark;
        juce::TextButton cog("settings"), plain;
        // Only the cog carries the "SettingsCog" ID. The plain button, sized and coloured the
        // same, gives the background that any undrawn pixel must match.
        cog.setComponentID("SettingsCog");
        for (auto* button : { &cog, &plain })
        {
            colourButton(*button);
            button->setSize(40, 30);
        }
        const auto gear = snapshot(cog, scale), background = snapshot(plain, scale);
        savePicture(gear, juce::String("settings-cog-") + schemeName(dark));

        // Probes around the centre (20, 15), by corner step (1/32 of a turn) and radius: at radius 8
        // the middle of each tooth (between corners 4m + 1 and 4m + 2) and of each gap, at radius 6
        // the body below each tooth, then two points inside the hole.
        const auto at = [&](const juce::Image& image, float step, float radius)
        {
            // Steps are 32nds of a turn, measured clockwise from straight up: x adds sin and y
            // subtracts cos because y grows downward. For example, step 8 at radius 2.5 is unit
            // (22.5, 15), right of the centre.
            const auto angle = step * juce::MathConstants<float>::twoPi / 32.0f;
            // The unit position is scaled to pixels and truncated toward zero.
            return image.getPixelAt(static_cast<int>((20.0f + radius * std::sin(angle)) * scale),
                                    static_cast<int>((15.0f - radius * std::cos(angle)) * scale))
                .getARGB();
        };
        for (int m = 0; m < 8; ++m)
        {
            SCOPED_TRACE(m);
            // Exact equality, so the probe in the middle of each tooth must be fully covered in
            // the text colour.
            EXPECT_EQ(at(gear, 4.0f * m + 1.5f, 8.0f), theme.text().getARGB());
            // In each gap nothing is drawn, so the pixel equals the plain button's.
            EXPECT_EQ(at(gear, 4.0f * m + 3.5f, 8.0f), at(background, 4.0f * m + 3.5f, 8.0f));
            EXPECT_EQ(at(gear, 4.0f * m + 1.5f, 6.0f), theme.text().getARGB());
        }
        // The centre and a point 2.5 units to its right must both show the background, which
        // proves the hole is there.
        EXPECT_EQ(at(gear, 0.0f, 0.0f), at(background, 0.0f, 0.0f));
        EXPECT_EQ(at(gear, 8.0f, 2.5f), at(background, 8.0f, 2.5f));
    }
}

//==================================================================================================
// A 64 x 64 knob: outer radius 31, ring 4 wide around radius 29, body radius 25, centre (32, 32).
class Knob : public KestruneLook
{
protected:
    // Every knob test starts dark, as a rotary slider with no text box, a 0 to 1 range and the
    // theme's track colour. This matches the 64 x 64 geometry described above.
    Knob()
    {
        theme.dark = true;
        slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange(0.0, 1.0);
        slider.setColour(juce::Slider::rotarySliderOutlineColourId, theme.knobTrack());
        slider.setSize(64, 64);
    }

    // Each call reuses the one slider. It sets value, arc colour and enabled state every time, so
    // nothing is left over from an earlier call. The value is set without notification.
    juce::Image draw(double value, juce::Colour arcColour, bool enabled = true)
    {
        slider.setValue(value, juce::dontSendNotification);
        slider.setColour(juce::Slider::rotarySliderFillColourId, arcColour);
        slider.setEnabled(enabled);
        return snapshot(slider);
    }

    juce::Slider slider;
    // The arc colour most knob tests draw with.
    const juce::Colour fill { 0xffb9e673 };
};

TEST_F(Knob, AtItsMinimumHasNoValueArc)
{
    // With the value at the minimum, two arc colours must give identical images, so the arc colour
    // paints no pixel at all.
    const auto image = draw(0.0, fill);
    savePicture(image, "knob-at-minimum");
    const auto otherFill = draw(0.0, juce::Colours::red);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getARGB(), otherFill.getPixelAt(x, y).getARGB()) << x << ", " << y;
}

TEST_F(Knob, DisabledShowsItsValueArcAndPointerFaintly)
{
    // At the middle value the arc runs from the start round to the top; (3, 32) lies on it at the
    // left, (32, 18) on the pointer.
    const juce::Point<int> onArc { 3, 32 }, onPointer { 32, 18 };
    // At value 0 there is no arc, so this pixel is the bare track that the arc is blended over
    // below.
    const auto track = draw(0.0, fill).getPixelAt(onArc.x, onArc.y);
    const auto enabled = draw(0.5, fill), disabled = draw(0.5, fill, false);
    savePicture(enabled, "knob-enabled");
    savePicture(disabled, "knob-disabled");

    // The enabled arc is expected at alpha 0.95 over the track; the disabled one at 0.38.
    EXPECT_TRUE(coloursNear(enabled.getPixelAt(onArc.x, onArc.y), track.overlaidWith(fill.withAlpha(0.95f))));
    EXPECT_TRUE(coloursNear(disabled.getPixelAt(onArc.x, onArc.y), track.overlaidWith(fill.withAlpha(0.38f))));

    // The pointer covers the same body at alpha 0.9 and 0.36, so between the two pictures it moves
    // 0.54 of the way from the pointer colour that the enabled one is 0.1 away from.
    const juce::Colour pointer(0xffe1e8d6);
    const auto e = enabled.getPixelAt(onPointer.x, onPointer.y), d = disabled.getPixelAt(onPointer.x, onPointer.y);
    const auto sum = [](juce::Colour a, juce::Colour b)
    { return float(a.getRed() - b.getRed() + a.getGreen() - b.getGreen() + a.getBlue() - b.getBlue()); };
    // If e = body + 0.9(pointer - body) and d = body + 0.36(pointer - body), then e - d =
    // 0.54(pointer - body) and pointer - e = 0.1(pointer - body). The ratio is therefore 5.4,
    // checked to within 0.5.
    EXPECT_NEAR(sum(e, d) / sum(pointer, e), 0.54f / 0.1f, 0.5f);
}

TEST_F(Knob, SmallerThanFourPixelsStillDraws)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE(schemeName(dark));
        theme.dark = dark;
        // Shrinks the fixture's 64 x 64 slider to 3 x 3. The middle pixel (1, 1) must still be
        // painted in both schemes.
        slider.setSize(3, 3);
        const auto image = draw(0.7, fill);
        EXPECT_GT(image.getPixelAt(1, 1).getAlpha(), 0);
    }
}

//==================================================================================================
TEST_F(KestruneLook, ValueBoxIsAFieldEdgedInTheControlColour)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE(schemeName(dark));
        theme.dark = dark;
        juce::Slider box(juce::Slider::LinearBarVertical, juce::Slider::TextBoxBelow);
        box.setComponentID("keylo");
        box.setColour(juce::Slider::rotarySliderFillColourId, theme.lowKey());
        box.setColour(juce::Slider::textBoxTextColourId, theme.lowKey());
        box.setRange(0.0, 127.0, 1.0);
        box.setValue(36.0);
        box.setSize(70, 22);
        // At scale 4 the 70 x 22 box gives a 280 x 88 image.
        const auto image = snapshot(box, 4.0f);
        savePicture(image, juce::String("value-box-") + schemeName(dark));

        // Pixel (12, 44) is unit (3, 11): inside the field, halfway down, where the field colour
        // of each scheme is expected exactly.
        EXPECT_EQ(image.getPixelAt(12, 44).getARGB(), dark ? 0xff172321u : 0xffe4d6bau);
        // Pixel (140, 1) is unit (35, 0.25), on the top edge at the middle. The edge is expected
        // in the low-key colour, more opaque in dark than in light.
        EXPECT_TRUE(coloursNear(image.getPixelAt(140, 1), theme.lowKey().withAlpha(dark ? 0.65f : 0.45f)));
    }
}

// Only a LinearHorizontal slider wide enough (100 here, not 16) is inset, by 8 on each side, from
// the bounds QuenmoorLookAndFeel gives. Every other style must keep those bounds.
TEST_F(KestruneLook, HorizontalSlidersLeaveRoomForTheirWiderTrack)
{
    const struct
    {
        juce::Slider::SliderStyle style;
        int width, inset;
    } cases[] = {
        { juce::Slider::LinearHorizontal, 100, 8 },
        { juce::Slider::LinearHorizontal, 16, 0 },
        { juce::Slider::LinearBar, 100, 0 },
        { juce::Slider::LinearVertical, 100, 0 },
        { juce::Slider::RotaryHorizontalVerticalDrag, 100, 0 },
    };
    // Reference layout to compare the fixture's look-and-feel with.
    QuenmoorLookAndFeel base;
    for (const auto& c : cases)
    {
        // The style appears in the trace as its enum value.
        SCOPED_TRACE(juce::String(c.style) + " " + juce::String(c.width));
        juce::Slider slider(c.style, juce::Slider::NoTextBox);
        slider.setSize(c.width, 40);
        const auto plain = base.getSliderLayout(slider).sliderBounds;
        // reduced(inset, 0) removes the inset from the left and right only. Rectangles are
        // compared as strings so that a mismatch prints both.
        EXPECT_EQ(lookAndFeel.getSliderLayout(slider).sliderBounds.toString(), plain.reduced(c.inset, 0).toString());
    }
}

// A plain test without the fixture: each component ID is expected to give its own label bounds and
// font height, and every label must be bold.
TEST(QuenmoorLook, ComboBoxTextIsPlacedByComponentId)
{
    const struct
    {
        const char* id;
        juce::Rectangle<int> bounds;
        float fontHeight;
    } cases[] = {
        { "BareSelector", { 0, 0, 101, 24 }, 11.0f },
        { "MatrixSelector", { 2, 0, 101, 24 }, 11.0f },
        { "CompactSelector", { 3, 0, 101, 24 }, 10.0f },
        { "IvraCompactSelector", { 3, 0, 101, 24 }, 12.0f },
        { "NoArrow", { 0, 0, 120, 24 }, 13.0f },
    };
    QuenmoorLookAndFeel lookAndFeel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        juce::ComboBox box;
        box.setComponentID(c.id);
        // The look-and-feel is attached before setSize, so the layout that resizing triggers is
        // done by it.
        box.setLookAndFeel(&lookAndFeel);
        box.setSize(120, 24);
        const auto* label = textBoxOf(box);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getBounds().toString(), c.bounds.toString());
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), c.fontHeight);
        EXPECT_TRUE(label->getFont().isBold());
    }
}

// The "keylo" value box opens for typing on a double click. Read-only "loopmode" never opens and
// does not even take clicks. The "attack" knob's box opens on a single click.
TEST_F(KestruneLook, OnlyValueBoxesOtherThanLoopModeAreTypedIntoOnDoubleClick)
{
    const struct
    {
        const char* id;
        juce::Slider::SliderStyle style;
        bool textBoxReadOnly;
        bool singleClick, doubleClick, takesClicks;
    } cases[] = {
        { "keylo", juce::Slider::LinearBarVertical, false, false, true, true },
        { "loopmode", juce::Slider::LinearBarVertical, true, false, false, false },
        { "attack", juce::Slider::RotaryHorizontalVerticalDrag, false, true, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        // A parent carrying the look-and-feel, so addSlider's order gives the box its setting when
        // the box is created.
        juce::Component canvas;
        canvas.setLookAndFeel(&lookAndFeel);
        juce::Slider slider;
        addSlider(canvas, slider, c.id, c.style, c.textBoxReadOnly);

        auto* label = textBoxOf(slider);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->isEditableOnSingleClick(), c.singleClick);
        EXPECT_EQ(label->isEditableOnDoubleClick(), c.doubleClick);
        bool takesClicks = false, childrenTakeClicks = false;
        // Only the first output, whether the label itself takes clicks, is checked.
        label->getInterceptsMouseClicks(takesClicks, childrenTakeClicks);
        EXPECT_EQ(takesClicks, c.takesClicks);
    }
}

// A value box's open editor hands Tab and Shift+Tab to onTabKey with the slider and direction.
// Other keys, other editors, a knob's box, or no callback leave the key alone.
TEST_F(KestruneLook, TabInAnOpenValueBoxIsTakenForNavigation)
{
    // Focus and the peer's key handling below need a real display.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";

    juce::Component window;
    window.setLookAndFeel(&lookAndFeel);
    window.setSize(300, 100);
    juce::Slider box, knob;
    addSlider(window, box, "keylo", juce::Slider::LinearBarVertical);
    addSlider(window, knob, "attack", juce::Slider::RotaryHorizontalVerticalDrag);
    juce::TextEditor field;
    window.addAndMakeVisible(field);
    box.setBounds(10, 10, 70, 22);
    knob.setBounds(100, 10, 52, 65);
    field.setBounds(170, 10, 100, 22);
    // Putting the window on the desktop gives it the peer that delivers the key press at the end.
    window.addToDesktop(0);
    window.setVisible(true);

    std::vector<std::pair<juce::Slider*, bool>> moves;
    // Records every navigation request so each case can check how many were made and with what.
    lookAndFeel.onTabKey = [&moves](juce::Slider& from, bool backwards) { moves.emplace_back(&from, backwards); };

    // Opens the box's editor; getCurrentTextEditor returns it only while it is open.
    box.showTextBox();
    auto* boxEditor = textBoxOf(box)->getCurrentTextEditor();
    ASSERT_NE(boxEditor, nullptr);
    // The editor must not take Tab as text, or the key would never leave it.
    EXPECT_FALSE(boxEditor->isTabKeyUsedAsCharacter());

    const juce::KeyPress tab(juce::KeyPress::tabKey), shiftTab(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
    // Each case calls keyPressed with a key and the component it comes from: the box's editor, an
    // ordinary text field, or nothing at all.
    const struct
    {
        const char* name;
        juce::KeyPress key;
        juce::Component* from;
        bool taken, backwards;
    } cases[] = {
        { "Tab", tab, boxEditor, true, false },
        { "Shift+Tab", shiftTab, boxEditor, true, true },
        { "Return", juce::KeyPress(juce::KeyPress::returnKey), boxEditor, false, false },
        { "Tab in a text field", tab, &field, false, false },
        { "Tab with nothing", tab, nullptr, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        moves.clear();
        // The return value says whether the look-and-feel took the key.
        EXPECT_EQ(lookAndFeel.keyPressed(c.key, c.from), c.taken);
        // An ASSERT, so moves[0] below exists whenever the case expects a move.
        ASSERT_EQ(moves.size(), c.taken ? 1u : 0u);
        if (c.taken)
        {
            EXPECT_EQ(moves[0].first, &box);
            EXPECT_EQ(moves[0].second, c.backwards);
        }
    }

    // The key as the window delivers it to the focused editor: the look-and-feel is its listener.
    ASSERT_TRUE(boxEditor->hasKeyboardFocus(false));
    moves.clear();
    // Goes through the window's peer to the focused editor, not through a direct call. This shows
    // the look-and-feel receives the key as the editor's key listener.
    EXPECT_TRUE(window.getPeer()->handleKeyPress(shiftTab));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, &box);
    EXPECT_TRUE(moves[0].second);
    // false closes the editor without discarding its text.
    box.hideTextBox(false);

    // A knob's text box keeps Tab to itself.
    knob.showTextBox();
    auto* knobEditor = textBoxOf(knob)->getCurrentTextEditor();
    ASSERT_NE(knobEditor, nullptr);
    moves.clear();
    // moves was cleared just before, and the check at the end finds it still empty, so the knob's
    // Tab made no move.
    EXPECT_FALSE(lookAndFeel.keyPressed(tab, knobEditor));
    knob.hideTextBox(false);

    // Without a navigation to call, Tab is left alone.
    lookAndFeel.onTabKey = nullptr;
    box.showTextBox();
    EXPECT_FALSE(lookAndFeel.keyPressed(tab, textBoxOf(box)->getCurrentTextEditor()));
    box.hideTextBox(false);

    // Covers both the knob's Tab and the Tab with no callback set: neither recorded a move.
    EXPECT_TRUE(moves.empty());
    // The window is taken off the desktop and its look-and-feel detached before the fixture's
    // look-and-feel is destroyed.
    window.removeFromDesktop();
    window.setLookAndFeel(nullptr);
}
} // namespace
