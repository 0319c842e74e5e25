#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace kestrune::render
{
// A one-line progress bar, redrawn in place on a terminal. Does nothing when disabled.
class TerminalProgress
{
public:
    TerminalProgress(std::FILE* stream, bool enabled, int sampleRate);
    ~TerminalProgress();

    void update(juce::int64 rendered, juce::int64 expected);

private:
    std::FILE* stream;
    bool enabled;
    int sampleRate;
    int shownPermille = -1;
};
} // namespace kestrune::render
