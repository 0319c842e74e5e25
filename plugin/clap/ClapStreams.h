#pragma once

#include <clap/stream.h>
#include <juce_core/juce_core.h>

#include <cstddef>

namespace kestrune::clap
{
// CLAP streams may take or give fewer bytes per call than asked for; these keep calling until
// everything has gone through, and stop at the first error.

// Writes all of data. False on a write error or a stream that takes nothing.
bool writeWholeStream(const clap_ostream_t* stream, const void* data, std::size_t size);

// Reads the stream to its end into destination. False on a read error, on a stream that claims
// more than it was asked for, or when it holds more than maxBytes.
bool readWholeStream(const clap_istream_t* stream, juce::MemoryBlock& destination, std::size_t maxBytes);
} // namespace kestrune::clap
