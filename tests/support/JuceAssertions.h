#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace kestrune::test
{
// JUCE 8's ALSA MIDI code asserts when it cannot open the ALSA sequencer: that is the machine (no
// sound hardware, or a test's empty ALSA configuration), not a fault of ours, and JUCE 7 simply
// finds no MIDI devices there. Every other JUCE assertion counts.
inline bool isMissingAlsaSequencer(const juce::String& assertion)
{
#if JUCE_MAJOR_VERSION >= 8
    return assertion.contains("juce_Midi_linux.cpp");
#else
    juce::ignoreUnused(assertion);
    return false;
#endif
}

// The first JUCE assertion in a program's output that is not the machine's, or nothing.
inline std::string firstJuceAssertion(const std::string& output)
{
    for (const auto& line : juce::StringArray::fromLines(juce::String(output)))
        if (line.contains("JUCE Assertion") && ! isMissingAlsaSequencer(line))
            return line.toStdString();
    return {};
}
} // namespace kestrune::test
