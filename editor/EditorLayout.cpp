/*
 * Places every child of the editor on a fixed design canvas and paints the artwork behind them.
 * resized first puts the canvas back at its design size, then scales and centres it with one
 * transform, so every child below is placed in canvas units whatever the window size. paintCanvas
 * draws the gradients, scan lines, panels and headings around the rectangles that resized uses, so
 * a position changed in one method must change in the other. selectedLayer decides which layer
 * panel is drawn as selected and where the joining tab sits; paint only fills the margins left
 * around the scaled canvas.
 */
#include "editor/EditorFonts.h"
#include "editor/KestruneEditor.h"

// The design canvas: where every child sits, in canvas units, and the artwork behind them.

namespace
{
constexpr int headerY = 20;
constexpr int headerHeight = 30;
constexpr int stripY = 77;
constexpr int stripHeight = 23;
// Equal to the distance between the two layer panels' left edges (555 - 20), so layer 2's buttons
// keep the same offsets inside their panel; paintCanvas uses the same 535 for the tab.
constexpr int layerShift = 535;   // layer 2's strip is layer 1's moved right

struct Span
{
    int x;
    int width;
};

// Layer 1's strip; member order of the layer record.
constexpr Span selectSpan { 30, 85 }, previousSampleSpan { 120, 29 }, nextSampleSpan { 153, 29 },
    loadSpan { 186, 68 }, reverseSpan { 258, 49 }, loopSpan { 311, 78 }, exitLoopSpan { 393, 75 },
    muteSpan { 472, 61 };

// Columns start at 30, 386 and 742: 10 units inside the 348-wide panels that paintCanvas draws at
// 20 + 356 * column.
constexpr int columnX(int column) { return 30 + 356 * column; }

// Groups are ordered amp, pitch, filter; the columns show pitch, filter, amp.
constexpr int columnOfGroup(int group) { return (group + 2) % 3; }

// A knob column: the caption above a 52 x 65 knob.
void placeKnob(KestruneControl& control, int x, int labelY)
{
    // Each knob takes 78 units in all (13 of caption, 65 of knob); the rows at 301, 402 and 503
    // are 101 apart, which leaves room for the divider lines drawn at 381 and 482.
    control.label.setBounds(x, labelY, 52, 13);
    control.slider.setBounds(x, labelY + 13, 52, 65);
}
} // namespace

void KestruneEditor::resized()
{
    // The transform is cleared before the bounds are set, so the canvas keeps its design size in
    // its own units and all scaling comes from the single transform set below.
    canvas.setTransform({});
    canvas.setBounds(0, 0, canvasWidth, canvasHeight);
    // The smaller ratio wins so the whole canvas fits: a window twice the canvas width but only
    // 1.5 times its height gets a scale of 1.5, and the spare width is split evenly into left and
    // right margins by the translation.
    const float scale = std::min(static_cast<float>(getHeight()) / canvasHeight,
                                 static_cast<float>(getWidth()) / canvasWidth);
    canvas.setTransform(juce::AffineTransform::scale(scale).translated(
        (static_cast<float>(getWidth()) - canvasWidth * scale) / 2.0f,
        (static_cast<float>(getHeight()) - canvasHeight * scale) / 2.0f));

    const auto header = [](juce::Component& c, int x, int width) { c.setBounds(x, headerY, width, headerHeight); };
    header(updateButton, 435, 158);
    header(previousPresetButton, 610, 32);
    header(presetDisplay, 647, 180);
    header(nextPresetButton, 832, 32);
    header(savePresetButton, 869, 54);
    header(initPresetButton, 928, 50);
    header(presetActionsButton, 983, 42);
    header(settingsButton, 1040, 40);

    // Both layers use the same spans; only the shift differs, 0 for layer 1 and 535 for layer 2.
    for (int i = 0; i < kestrune::numLayers; ++i)
    {
        auto& strip = layers[static_cast<size_t>(i)];
        const int shift = layerShift * i;
        const auto place = [shift](juce::Component& c, Span span) {
            c.setBounds(span.x + shift, stripY, span.width, stripHeight);
        };
        place(strip.selectButton, selectSpan);
        place(strip.previousSampleButton, previousSampleSpan);
        place(strip.nextSampleButton, nextSampleSpan);
        place(strip.loadButton, loadSpan);
        place(strip.reverseButton, reverseSpan);
        place(strip.loopButton, loopSpan);
        place(strip.exitLoopButton, exitLoopSpan);
        place(strip.muteButton, muteSpan);
        // 505 units wide from x 30, so the waveform ends at 535, inside the 525-wide panel that
        // starts at 20.
        strip.waveform.setBounds(30 + shift, 105, 505, 65);
    }

    // Fourteen columns of 74 or 75 units across 1040.
    for (int k = 0; k < static_cast<int>(mappingControls.size()); ++k)
    {
        // Integer division spreads the rounding across the columns: k = 0 gives start 0 and width
        // 74, k = 3 runs from 222 to 297 and is 75 wide, and k = 13 ends at exactly 1040, so the
        // columns leave no gap and never overrun.
        const int start = 520 * k / 7;
        const int width = 520 * (k + 1) / 7 - start;
        auto& control = mappingControls[static_cast<size_t>(k)];
        control.label.setBounds(30 + start, 196, width - 2, 13);
        // The slider is inset 2 units from the caption and is 4 units narrower than it, which
        // leaves a gap between neighbouring value boxes.
        control.slider.setBounds(32 + start, 209, width - 6, 23);
    }

    for (int g = 0; g < 3; ++g)
    {
        // For example group 0 (amp) maps to column 2 and x 742, while group 1 (pitch) maps to
        // column 0 and x 30; six knobs 54 apart span 324 units, within the 348-wide panel.
        const int x = columnX(columnOfGroup(g));
        for (int j = 0; j < 6; ++j)
            placeKnob(envelopeControls[static_cast<size_t>(g)][static_cast<size_t>(j)], x + 54 * j, 301);
        for (int j = 0; j < 5; ++j)
            placeKnob(lfoControls[static_cast<size_t>(g)][static_cast<size_t>(j)], x + 54 * j, 402);
    }
    // The third row holds controls only in the filter and amp columns; the pitch column's third
    // row shows the note that paintCanvas draws there.
    for (int j = 0; j < 6; ++j)
        placeKnob(filterControls[static_cast<size_t>(j)], columnX(1) + 54 * j, 503);
    placeKnob(outputControls[0], columnX(2), 503);
    placeKnob(outputControls[1], columnX(2) + 54, 503);

    // The mapping strip sits directly on top of the keyboard: 603 + 42 = 645.
    keyboardMapping.setBounds(25, 603, 1050, 42);
    keyboard.setBounds(25, 645, 1050, 72);
}

// Only the margins around the scaled canvas show this fill; everything else is drawn by
// paintCanvas.
void KestruneEditor::paint(juce::Graphics& g)
{
    g.fillAll(theme.background());
}

void KestruneEditor::paintCanvas(juce::Graphics& g)
{
    const bool dark = theme.dark;
    const auto width = static_cast<float>(canvasWidth);
    const auto height = static_cast<float>(canvasHeight);

    g.setGradientFill(juce::ColourGradient(dark ? juce::Colour(0xff303638) : theme.background().brighter(0.08f), 0.0f, 0.0f,
                                           dark ? juce::Colour(0xff0f1415) : theme.background().darker(0.05f), 0.0f, height,
                                           false));
    g.fillRect(0.0f, 0.0f, width, height);

    g.setColour(dark ? juce::Colours::white.withAlpha(0.014f) : juce::Colour(0xff8f7651).withAlpha(0.025f));
    for (int y = 0; y < canvasHeight; y += 4)   // 183 lines
        g.fillRect(0.0f, static_cast<float>(y), width, 1.0f);

    g.setColour(theme.text());
    g.setFont(kestrune::editorFont(28.0f, true));
    g.drawText("kestrune", juce::Rectangle<int>(24, 8, 240, 39), juce::Justification::centredLeft, true);

    g.setColour(theme.accent());
    g.setFont(kestrune::editorFont(9.5f, true));
    g.drawText("QUENMOOR AUDIO  /  TWO LAYER SAMPLE PLAYER", juce::Rectangle<int>(26, 44, 400, 16),
               juce::Justification::centredLeft, false);

    // The two flags swap between the layer panels as selectedLayer changes; the rectangles cover
    // 20 to 545 and 555 to 1080, the same areas that mouseDown tests.
    kestrune::drawPanel(g, { 20.0f, 70.0f, 525.0f, 110.0f }, theme, selectedLayer == 0, selectedLayer != 0);
    kestrune::drawPanel(g, { 555.0f, 70.0f, 525.0f, 110.0f }, theme, selectedLayer == 1, selectedLayer != 1);
    kestrune::drawPanel(g, { 20.0f, 190.0f, 1060.0f, 51.0f }, theme, true, false);

    // The tab that joins the selected layer's panel to the mapping panel below it.
    const float tabX = 282.5f + 535.0f * static_cast<float>(std::max(0, selectedLayer));
    g.setGradientFill(juce::ColourGradient(dark ? juce::Colour(0xff182121) : theme.panel().darker(0.04f), tabX, 178.0f,
                                           dark ? juce::Colour(0xff2a3434) : theme.panel().brighter(0.05f), tabX, 192.0f,
                                           false));
    g.fillRect(tabX - 13.0f, 178.0f, 26.0f, 14.0f);
    g.setColour(theme.accent().withAlpha(dark ? 0.58f : 0.9f));
    g.drawLine(tabX - 13.0f, 179.0f, tabX - 13.0f, 191.0f);
    g.drawLine(tabX + 13.0f, 179.0f, tabX + 13.0f, 191.0f);

    // The titles follow column order, which columnOfGroup maps from group order.
    const char* const titles[3] { "PITCH", "FILTER", "AMP" };
    const juce::Colour titleColours[3] { dark ? theme.accent() : theme.blue(), dark ? theme.accent() : theme.orange(),
                                         theme.accent() };
    const auto subHeading = theme.mutedText().interpolatedWith(theme.text(), 0.35f);
    for (int c = 0; c < 3; ++c)
    {
        const int x = 20 + 356 * c;
        kestrune::drawPanel(g, juce::Rectangle<int>(x, 251, 348, 350).toFloat(), theme, false, false);

        g.setColour(titleColours[c]);
        g.setFont(kestrune::editorFont(14.0f, true));
        g.drawText(titles[c], juce::Rectangle<int>(x + 12, 260, 200, 20), juce::Justification::centredLeft, false);

        g.setColour(subHeading);
        g.setFont(kestrune::editorFont(11.0f, true));
        g.drawText("ENVELOPE", juce::Rectangle<int>(x + 12, 283, 150, 15), juce::Justification::centredLeft, false);
        g.drawText("LFO", juce::Rectangle<int>(x + 12, 384, 150, 15), juce::Justification::centredLeft, false);
        // Column 0 has no third row of knobs, so it shows a note in place of a third sub-heading.
        if (c == 0)
        {
            g.setColour(theme.mutedText().withAlpha(0.75f));
            g.setFont(kestrune::editorFont(10.0f, false));
            g.drawFittedText("Root, tuning and key tracking are in the sample details above.",
                             juce::Rectangle<int>(35, 505, 310, 46), juce::Justification::topLeft, 2);
        }
        else
        {
            g.drawText(c == 1 ? "FILTER" : "OUTPUT", juce::Rectangle<int>(x + 12, 485, 150, 15),
                       juce::Justification::centredLeft, false);
        }

        g.setColour(theme.outline().withAlpha(0.55f));
        // These dividers separate the envelope, LFO and third rows, at y values between the knob
        // rows placed in resized.
        for (const float y : { 381.0f, 482.0f })
            g.drawLine(static_cast<float>(x + 12), y, static_cast<float>(x + 336), y);
    }
}
