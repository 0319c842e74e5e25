#pragma once

#include <juce_core/juce_core.h>

namespace kestrune::render
{
// Why `file` cannot be opened as an input, as the end of a sentence ("it does not exist"), or
// the empty string when it is a readable regular file. Devices and pipes are refused: they could
// block or never end.
juce::String inputFileProblem(const juce::File& file);

// The whole content of an input file of at most maxBytes. Throws RenderError
// "cannot read <what> <path>: <why>."
juce::MemoryBlock readInputFile(const juce::File& file, const juce::String& what, juce::int64 maxBytes);
} // namespace kestrune::render
