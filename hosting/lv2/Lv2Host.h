#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::lv2
{
class HostedPlugin;

// An LV2 host small enough for tests and command-line tools, on Debian's lilv: discovers the
// plug-ins of one bundle, makes instances with the features a JUCE plug-in requires, runs
// blocks with MIDI events on their exact frames and parameter changes as patch:Set messages (as
// the bundle declares its parameters), and saves and restores state through lilv's state API.

// Two-way URI <-> URID table; map and unmap may be called from any thread.
class UridMap
{
public:
    UridMap();
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;

    LV2_URID_Map* mapFeature() noexcept { return &mapData; }
    LV2_URID_Unmap* unmapFeature() noexcept { return &unmapData; }

private:
    mutable std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris;   // index = URID - 1; stable addresses
    LV2_URID_Map mapData {};
    LV2_URID_Unmap unmapData {};
};

// A patch parameter as the bundle declares it.
struct Parameter
{
    juce::String uri;
    juce::String label;
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
};

// A port as the bundle declares it.
struct Port
{
    enum class Kind { audio, control, atom, other };
    juce::String symbol;
    Kind kind = Kind::other;
    bool input = false;
    bool midi = false;   // an atom port that takes MIDI events
    float defaultValue = 0.0f;
};

// A lilv world that knows the LV2 specifications installed with lilv and one bundle.
class Bundle
{
public:
    // Loads the bundle folder; null, with the reason in error, when it holds no plug-in.
    static std::unique_ptr<Bundle> load(const juce::File& folder, juce::String& error);
    ~Bundle();

    LilvWorld* world() const noexcept { return lilvWorld; }
    // The plug-ins whose bundle this is (the world may know others, from the system).
    std::vector<const LilvPlugin*> plugins() const;
    const LilvPlugin* find(const juce::String& uri) const;

    std::vector<Port> ports(const LilvPlugin* plugin) const;
    // The parameters the plug-in lets hosts write (patch:writable), sorted by URI: RDF keeps no order.
    std::vector<Parameter> parameters(const LilvPlugin* plugin) const;

    // Makes an instance at the sample rate for blocks of up to maxBlockLength frames; null, with
    // the reason in error, when that fails. The calling thread is the instance's main thread.
    std::unique_ptr<HostedPlugin> create(const LilvPlugin* plugin, double sampleRate, std::uint32_t maxBlockLength,
                                         juce::String& error);

    UridMap& urids() noexcept { return uridMap; }

private:
    explicit Bundle(LilvWorld* world, juce::String bundleUri);
    juce::String string(const LilvNode* subject, const char* predicate) const;

    LilvWorld* lilvWorld = nullptr;
    juce::String bundleUri;
    UridMap uridMap;
};

// One instance of a plug-in and the host around it.
class HostedPlugin
{
public:
    ~HostedPlugin();   // deactivates and frees the instance

    LilvInstance* instance() const noexcept { return lilvInstance; }
    const LilvPlugin* plugin() const noexcept { return lilvPlugin; }
    const LV2_Feature* const* features() const noexcept { return featureList.data(); }

    void activate();
    void deactivate();

    // Sets a parameter by its URI: a patch:Set at the first frame of the next block. False when the
    // bundle declares no such parameter.
    bool setParameter(const juce::String& uri, float value);

    // Runs output.getNumSamples() frames (at most the block length) into output's first two channels,
    // with the pending parameter changes first and then midi's events at their frames. Allocates
    // nothing.
    void process(juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi);

    // The patch:Set messages the plug-in wrote in the last block: parameter URI and value.
    struct ParameterChange
    {
        LV2_URID property = 0;
        float value = 0.0f;
    };
    const std::vector<ParameterChange>& parameterChanges() const noexcept { return changes; }
    juce::String uriOf(LV2_URID urid) const;

    // The whole state as lilv saves it for a project (Turtle), and back.
    juce::String saveState();
    bool restoreState(const juce::String& turtle);
    // A state document of the plug-in whose only property is `key` = the string `value`.
    juce::String stateDocument(const juce::String& key, const juce::String& value) const;
    // The string the plug-in stores under `key` in its state, if it does.
    std::optional<juce::String> savedString(const juce::String& key);

private:
    friend class Bundle;
    HostedPlugin(Bundle& bundle, const LilvPlugin* plugin, double sampleRate, std::uint32_t maxBlockLength);
    static const void* portValue(const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type);
    static void setPortValue(const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type);

    Bundle& bundle;
    const LilvPlugin* lilvPlugin;
    LilvInstance* lilvInstance = nullptr;
    std::uint32_t blockLength;
    bool active = false;

    // Features: URID map and unmap, options (block lengths, sequence size, sample rate), bounded
    // block length.
    std::int32_t minBlock = 1, maxBlock = 0, nominalBlock = 0, sequenceSize = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStorage;
    std::vector<const LV2_Feature*> featureList;

    std::vector<Port> portList;
    std::vector<float> controls;                  // one per port; control ports use theirs
    std::vector<std::uint64_t> atomIn, atomOut;   // 8-byte aligned sequence buffers
    std::vector<std::uint32_t> audioOutputs, atomInputs, atomOutputs;
    std::map<juce::String, LV2_URID> parameterUrids;
    std::vector<ParameterChange> pending, changes;
    LV2_Atom_Forge forge {};
    LV2_URID midiEvent = 0, patchSet = 0, patchProperty = 0, patchValue = 0, atomFloat = 0, atomChunk = 0,
             atomSequence = 0, atomString = 0, atomObject = 0, atomBlank = 0;
};
} // namespace kestrune::lv2
