#pragma once

#include <juce_core/juce_core.h>

// Reading and writing the product's own small files (registry, presets, exported states) as
// whole units.
namespace kestrune
{
// Reads a regular file of at most maxDocumentBytes into `data`. Devices, FIFOs, folders and
// oversized files are refused: a state or registry never needs more, and reading them could
// block or exhaust memory.
bool readWholeFile(const juce::File& file, juce::MemoryBlock& data);

// Replaces `file` with exactly these bytes: they are written and synced to a hidden temporary
// file beside it, which is then renamed over the target in one step. On any failure the old
// file is left as it was, the temporary file is removed and the result is false.
bool replaceWholeFile(const juce::File& file, const void* data, size_t size);
bool replaceWholeFile(const juce::File& file, const juce::MemoryBlock& data);
} // namespace kestrune
