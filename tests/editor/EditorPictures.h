#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace kestrune::test
{
// Saves a picture that a test drew as snapshots/<name>.png beside the test program, to be looked
// at by eye.
inline void savePicture(const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                          .getParentDirectory()
                          .getChildFile("snapshots")
                          .getChildFile(name + ".png");
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    EXPECT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}

// Every channel (alpha included) within `tolerance`: gradients and anti-aliased edges round
// differently from Colour's own arithmetic.
inline testing::AssertionResult coloursNear(juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const auto near = [tolerance](juce::uint8 a, juce::uint8 b) { return std::abs(int(a) - int(b)) <= tolerance; };
    if (near(actual.getAlpha(), expected.getAlpha()) && near(actual.getRed(), expected.getRed())
        && near(actual.getGreen(), expected.getGreen()) && near(actual.getBlue(), expected.getBlue()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << actual.toDisplayString(true) << " is not within " << tolerance << " of "
                                       << expected.toDisplayString(true);
}
} // namespace kestrune::test
