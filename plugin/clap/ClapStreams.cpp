#include "plugin/clap/ClapStreams.h"

namespace kestrune::clap
{
bool writeWholeStream(const clap_ostream_t* stream, const void* data, std::size_t size)
{
    if (stream == nullptr || stream->write == nullptr || (data == nullptr && size > 0))
        return false;

    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const std::int64_t written = stream->write(stream, bytes, size);
        if (written <= 0 || static_cast<std::uint64_t>(written) > size)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool readWholeStream(const clap_istream_t* stream, juce::MemoryBlock& destination, std::size_t maxBytes)
{
    destination.reset();
    if (stream == nullptr || stream->read == nullptr)
        return false;

    // The memory stream grows the block geometrically, so a stream that gives one byte per
    // call costs no more than one that gives everything at once.
    juce::MemoryOutputStream collected(destination, false);
    char chunk[16384];
    for (;;)
    {
        const std::int64_t read = stream->read(stream, chunk, sizeof(chunk));
        if (read == 0)
            return true;
        if (read < 0 || static_cast<std::uint64_t>(read) > sizeof(chunk)
            || collected.getDataSize() + static_cast<std::size_t>(read) > maxBytes)
            return false;
        collected.write(chunk, static_cast<std::size_t>(read));
    }
}
} // namespace kestrune::clap
