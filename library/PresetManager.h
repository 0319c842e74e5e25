#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

class KestruneProcessor;

// The user's preset files, the preset the plug-in is on, and whether the sound has changed since.
// Used on the message thread and on the host's state threads; presetLock is always taken before
// the processor's sampleLock.
class KestrunePresetManager
{
public:
    KestrunePresetManager(KestruneProcessor& processor, juce::File directory);

    static juce::File defaultDirectory();

    bool validName(const juce::String& name) const;
    juce::File fileFor(const juce::String& name) const;
    bool isUserPreset(const juce::String& name) const;
    juce::StringArray available() const;

    bool load(const juce::String& name);
    bool loadFile(const juce::File& file);
    bool save(const juce::String& name, bool overwrite);
    bool rename(const juce::String& from, const juce::String& to);
    bool remove(const juce::String& name);
    bool initialise();
    void capture();
    bool isDirty() const;
    void hostRestored(const juce::String& name, bool dirty, bool managedFlag);

    juce::String currentName() const;
    bool isManaged() const;

private:
    void rebaseline();
    void notifyHost();

    KestruneProcessor& processor;
    juce::File directory;
    juce::String currentPresetName { "Default" };
    juce::ValueTree defaultState;
    juce::ValueTree baseline;
    bool forcedDirty = false;
    bool managed = false;
    juce::CriticalSection presetLock;
};
