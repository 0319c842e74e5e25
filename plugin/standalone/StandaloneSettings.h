#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The application's settings file, "Standalone.xml" in the user's Kestrune folder beside
// "SampleLibraries.xml" and "Appearance.xml": root KESTRUNE_STANDALONE, the device set-up as
// JUCE's audio device manager writes it (a DEVICESETUP child) and the last sound as a "STATE"
// child holding the processor's state blob in base 64.
//
// A file that exists but cannot be read as such a document is renamed, not overwritten: it keeps
// its content as "Standalone-unreadable.xml" (or the next free name) and the application starts
// with defaults. When even the rename fails, nothing is saved this session.
namespace kestrune::standalone
{
class StandaloneSettings
{
public:
    explicit StandaloneSettings(juce::File settingsFile);

    static juce::File defaultFile();

    // Reads the file; false when it was unreadable (see setAside()).
    bool load();

    const juce::XmlElement* deviceSetup() const { return devices.get(); }
    const juce::MemoryBlock& state() const { return stateBlob; }

    // Where an unreadable file went; empty when none was set aside (or the rename failed).
    const juce::File& setAside() const { return setAsideFile; }

    // Replaces the file whole. False when it cannot be written, or when saving is off because an
    // unreadable file could not be moved out of the way.
    bool save(const juce::XmlElement* newDeviceSetup, const juce::MemoryBlock& newState);

    const juce::File& file() const { return settingsFile; }

private:
    juce::File settingsFile;
    std::unique_ptr<juce::XmlElement> devices;
    juce::MemoryBlock stateBlob;
    juce::File setAsideFile;
    bool mayWrite = true;
};
} // namespace kestrune::standalone
