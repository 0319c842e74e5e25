#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kestrune::render
{
enum class SampleFormat
{
    float32,
    int24,
    int16
};

// One --set or --set-at value: a parameter identifier and a plain value, with the option text
// that named it so that a message can point at it.
struct ParameterSetting
{
    juce::String id;
    double value = 0.0;
    juce::String option;
};

struct TimedSetting
{
    juce::int64 sample = 0;
    ParameterSetting setting;
};

struct RenderOptions
{
    juce::File output;
    juce::File midi;                          // none when it does not name a file
    juce::File samples[2];                    // per layer; none when it does not name a file
    juce::File preset;
    std::vector<ParameterSetting> settings;   // in command-line order
    std::vector<TimedSetting> timedSettings;  // in command-line order
    int sampleRate = 48000;
    int blockSize = 512;
    std::optional<juce::int64> lengthSamples;
    SampleFormat format = SampleFormat::float32;
    juce::File plugin;
    bool quiet = false;
    bool showHelp = false;
    bool showVersion = false;
};

constexpr int minSampleRate = 8000;
constexpr int maxSampleRate = 384000;
constexpr int maxBlockSize = 65536;

// Reads the command line (without the program name). File names are taken relative to
// workingDirectory. Throws RenderError for anything malformed.
RenderOptions parseOptions(const juce::StringArray& arguments, const juce::File& workingDirectory);

// The text --help prints.
juce::String helpText();
} // namespace kestrune::render
