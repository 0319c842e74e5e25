#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The user's registry of named sample-library folders, kept in one small XML file that every
// plug-in instance shares. Nothing is cached: each call reads the file again, and each change
// replaces it whole. A file there that does not read as a registry counts as none, and is moved
// aside, never overwritten, when a change is written.
class SampleLibraries
{
public:
    struct Entry
    {
        juce::String name;
        juce::File folder;
    };

    // How a layer's file is recorded in a saved state.
    struct Reference
    {
        juce::String library;
        juce::String relativePath;   // "/" separators; empty without a library
        juce::String absolutePath;   // empty whenever library is set
    };

    explicit SampleLibraries(juce::File settingsFile);

    static juce::File defaultSettingsFile();

    std::vector<Entry> entries() const;
    bool write(const std::vector<Entry>& entries) const;
    bool add(const juce::String& name, const juce::File& folder);
    bool relink(const juce::String& name, const juce::File& folder);
    bool remove(const juce::String& name);

    Reference makeReference(const juce::File& file) const;
    juce::File resolve(const Reference& reference) const;

    const juce::File& getSettingsFile() const noexcept { return settingsFile; }

private:
    juce::File settingsFile;
};
