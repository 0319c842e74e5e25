#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace kestrune::render
{
// The whole kestrune-render program after JUCE has started: reads the command line (without the
// program name), renders, writes the WAV file and a one-line summary on `out`. Failures the
// user can act on print one sentence on `err` and return 2 with no output file left behind;
// 0 is success, 1 an internal failure, 130 an interruption (Ctrl-C), which also leaves no file.
int runRenderCommand(const juce::StringArray& arguments, std::FILE* out, std::FILE* err);
} // namespace kestrune::render
