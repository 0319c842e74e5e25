#pragma once

#include <cstdint>

// The design's fixed numbers, in one place.
namespace kestrune
{
constexpr int numLayers = 2;
constexpr int numVoices = 64;
constexpr int numMidiChannels = 16;

// Samples
constexpr int overviewPoints = 1024;
constexpr std::int64_t minSampleFrames = 2;
constexpr std::int64_t maxSampleFrames = 100000000;
constexpr std::uint32_t displayIdMask = 0xFFFFFFu;

// Saved documents (states, presets, the library registry). Ours are a few kilobytes with depth 2
// and about 250 attributes; the limits keep hostile input from costing unbounded time or memory.
constexpr std::uint64_t maxDocumentBytes = 16u * 1024u * 1024u;
constexpr int maxDocumentDepth = 16;
constexpr int maxDocumentNodes = 20000;   // elements, attributes and text sections together

// Time constants, seconds
constexpr double muteGlideSeconds = 0.005;
constexpr double exitCrossfadeSeconds = 0.005;
constexpr double qualityGlideSeconds = 0.01;
constexpr double tailLengthSeconds = 10.0;

// Modulation and filter
constexpr float pitchWheelSemitones = 2.0f;
constexpr float filterMinCutoffHz = 20.0f;
constexpr float filterMaxCutoffRatio = 0.45f;

// Windowed-sinc table
constexpr int sincTaps = 48;
constexpr int sincTapsBeforePoint = 23;   // tap 23 reads frame i, tap 24 frame i + 1
constexpr int sincTapsAfterPoint = 24;    // the last tap reads frame i + 24
constexpr int sincPhases = 256;           // rows per band: sincPhases + 1
constexpr int sincBands = 81;
constexpr double sincBandsPerOctave = 8.0;
constexpr double sincTopCutoff = 0.94;    // of Nyquist, band 0

// Editor
constexpr int editorWidth = 1100;
constexpr int editorHeight = 729;
} // namespace kestrune
