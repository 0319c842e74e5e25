#pragma once

#include "tools/render/RenderOptions.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdio>

namespace kestrune::snapshot
{
struct SnapshotOptions
{
    render::RenderOptions inputs;   // preset, samples, --set values and MIDI, as kestrune-render reads them
    juce::File output;
    double atSeconds = 0.0;         // audio played before the picture (with --midi)
    int width = 1100;
    int height = 729;
    bool dark = false;
    int layer = 0;
    float scale = 1.0f;             // device pixels per window unit
    bool showHelp = false;
    bool showVersion = false;
};

constexpr int maxSide = 8192;
constexpr float maxScale = 4.0f;
constexpr double maxAtSeconds = 3600.0;

// Reads the command line (without the program name); file names relative to workingDirectory.
// Throws render::RenderError for anything malformed.
SnapshotOptions parseSnapshotOptions(const juce::StringArray& arguments, const juce::File& workingDirectory);

// The picture of the editor the options describe, at width x scale by height x scale pixels.
// Throws render::RenderError.
juce::Image renderSnapshot(const SnapshotOptions& options);

// The whole kestrune-snapshot program after JUCE has started: 0 on success with one line on
// `out`; 2 with one sentence on `err` and no file for anything the user can act on.
int runSnapshotCommand(const juce::StringArray& arguments, std::FILE* out, std::FILE* err);
} // namespace kestrune::snapshot
