#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The application's JACK device type, named "JACK" like JUCE's own, which it replaces: JUCE's
// JACK device has audio ports only. Ours is one client "Kestrune" with the stereo output ports
// "out_1" and "out_2" and the MIDI input port "midi_in". The MIDI of each JACK cycle reaches the
// audio callback through currentMidi(), at the events' own sample positions.
//
// libjack is loaded at run time (as JUCE loads it), so the program starts on a computer without
// JACK and then simply offers no JACK device.
//
// The devices are the JACK clients with audio input ports ("system" first): the two outputs are
// connected to the first two inputs of the chosen client. "Not connected" leaves the outputs for
// a patchbay. Physical MIDI sources are connected to "midi_in" when the device starts.
namespace kestrune::standalone
{
class JackDeviceType : public juce::AudioIODeviceType
{
public:
    JackDeviceType();

    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

    static const char* const notConnected;

private:
    juce::StringArray targets;
};

// MIDI events of the JACK cycle being processed, for the audio callback that the device is
// calling. Null when `device` is not one of ours.
const juce::MidiBuffer* currentMidi(juce::AudioIODevice* device);
} // namespace kestrune::standalone
