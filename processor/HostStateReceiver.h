#pragma once

namespace kestrune
{
// A processor that tells whether it took a state the host handed it. JUCE's setStateInformation
// cannot say, but a CLAP host asks, and our CLAP wrapper passes the answer on.
class HostStateReceiver
{
public:
    virtual ~HostStateReceiver() = default;

    // Restores a host state as setStateInformation does; false when the data is not a state of
    // this processor, and then nothing has changed.
    virtual bool restoreHostState(const void* data, int sizeInBytes) = 0;
};
} // namespace kestrune
