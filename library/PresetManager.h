#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The user's preset files, the preset the plug-in is on, and whether the sound has changed since.
// Used on the message thread and on the host's state threads; presetLock is always taken before
// the processor's sampleLock.
class KestrunePresetManager
{
public:
    // What the manager needs of the instrument whose sound it keeps.
    class Instrument
    {
    public:
        virtual ~Instrument() = default;
        // The sound as a preset tree: parameters and sample references, no preset attributes.
        virtual juce::ValueTree createPresetState() = 0;
        // Restores a wrapped state document; false when the data is not one.
        virtual bool restoreState(const void* data, int sizeInBytes) = 0;
        // The parameter a document's "PARAM" id names, to read a stored preset as restoring it
        // would; nullptr when there is none.
        virtual const juce::RangedAudioParameter* presetParameter(const juce::String& id) const = 0;
        // The preset's name or flags changed: hosts that show them should ask again.
        virtual void presetChanged() = 0;
    };

    KestrunePresetManager(Instrument& instrument, juce::File directory);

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

    // The current preset's name and managed flag, taken together.
    struct Current
    {
        juce::String name;
        bool managed = false;
    };
    Current current() const;

    // The sound with the preset facts that describe it, all taken under one hold of the lock, so
    // that a preset saved, renamed, removed or loaded meanwhile never lends its name to another
    // preset's flags or sound. What the host's state save records.
    struct Snapshot
    {
        juce::ValueTree sound;   // as createPresetState gives it
        juce::String name;
        bool dirty = false;
        bool managed = false;
    };
    Snapshot snapshot() const;

private:
    bool differsFromBaseline(const juce::ValueTree& sound) const;
    void rebaseline();
    void notifyHost();

    Instrument& instrument;
    juce::File directory;
    juce::String currentPresetName { "Default" };
    juce::ValueTree defaultState;
    juce::ValueTree baseline;
    bool forcedDirty = false;
    bool managed = false;
    juce::CriticalSection presetLock;
};
