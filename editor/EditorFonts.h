#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's two faces, sized alike on JUCE 7 and 8: JUCE 8 measures fonts with "portable"
// metrics by default, which would make every height a little smaller than designed.
namespace kestrune
{
// The platform's sans-serif face.
inline juce::Font editorFont(float height, bool bold = false)
{
    const int style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(height, style).withMetricsKind(juce::TypefaceMetricsKind::legacy));
#else
    return juce::Font(height, style);
#endif
}

// The platform's default monospaced face.
inline juce::Font editorMonospacedFont(float height, bool bold = false)
{
    const int style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), height, style)
                          .withMetricsKind(juce::TypefaceMetricsKind::legacy));
#else
    return juce::Font(juce::Font::getDefaultMonospacedFontName(), height, style);
#endif
}
} // namespace kestrune
