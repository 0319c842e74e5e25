#pragma once

#include "processor/KestruneProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace kestrune::test
{
// A left-button event at `position` on `component`, as JUCE would deliver it.
inline juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             1,
             false };
}

// Every change gesture that the processor's parameters report, in order, as (parameter ID, begins).
class GestureRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureRecorder(KestruneProcessor& p) : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }

    ~GestureRecorder() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }

    std::vector<std::pair<juce::String, bool>> gestures;

private:
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int index, bool starting) override
    {
        const auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
        gestures.emplace_back(parameter != nullptr ? parameter->paramID : juce::String(index), starting);
    }

    KestruneProcessor& processor;
};

// Saves a test's snapshot next to the test program, where it can be looked at after the run.
inline juce::File saveSnapshot(const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                            .getParentDirectory()
                            .getChildFile("snapshots");
    folder.createDirectory();
    const auto file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    return file;
}

// The largest difference of one colour channel.
inline int colourDistance(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()) });
}

// The box around the pixels of `area` that are closer to `ink` than to `ground`: where text in
// `ink` was drawn on `ground`, whatever the glyphs look like. Empty when there are none.
inline juce::Rectangle<int> inkBox(const juce::Image& image, juce::Rectangle<int> area, juce::Colour ink,
                                   juce::Colour ground)
{
    juce::Rectangle<int> box;
    bool any = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt(x, y);
            if (colourDistance(pixel, ink) >= colourDistance(pixel, ground))
                continue;
            const juce::Rectangle<int> dot(x, y, 1, 1);
            box = any ? box.getUnion(dot) : dot;
            any = true;
        }
    return box;
}

// Width of a line of text as JUCE lays it out.
inline float textWidth(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}
} // namespace kestrune::test
