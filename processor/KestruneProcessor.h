#pragma once

// Kestrune's audio processor.
//
// Threads
// - The host's audio thread runs processBlock and, from it, handleMidi and render. It touches the
//   voices, the controller state (modWheel, pitchWheel, sustainPedal), noteCounter and
//   currentSampleRate; prepareToPlay and releaseResources touch them too, never concurrently
//   with processBlock. It allocates nothing, frees no sample and takes no lock except sampleLock,
//   and that only at a note-on, for as long as copying a layer's sample pointer takes. render
//   stages the voices' output in mixer, which is made with the processor. Within a block the
//   voices are rendered only as far as an event needs them: a note-on that finds every sounding
//   voice sure to keep its slot starts its voice where it falls; a release or a take-over brings
//   its one voice up to the event, aside (bringUpTo); wheels and all-notes-off bring every voice
//   (renderUpTo). The output is the same as rendering all voices up to every event.
// - The message thread runs everything else: construction and destruction, state save and
//   restore, sample loading and decoding, library and preset work, and the editor.
//
// What crosses threads, and how
// - Parameters: the std::atomic<float> raw values of the parameter tree. The audio thread reads
//   them through layerParameters / layerValues and playbackQuality, built once in the constructor
//   and never changed, so reading them needs no lock.
// - Samples: immutable records shared as std::shared_ptr<const Sample>. samples, retiredSamples,
//   samplePaths and sampleReferences are guarded by sampleLock, which is held only to copy or swap
//   pointers and strings, never while a file is read or a sample destroyed. A replaced sample
//   waits in retiredSamples until no voice holds it and is then released on the message thread.
// - Playheads: one 64-bit word per voice, stored by the audio thread after each block and loaded
//   by the editor, each as a single atomic access.
// - keyboardState is fed by the audio thread and the on-screen keyboard; it locks itself.
// - The preset manager's lock is always taken before sampleLock, never after it.
// - Process-wide and read-only once built: the sinc table (built with the first processor, on the
//   message thread, with its choice of kernels for this processor's instruction set) and the
//   cutoff powers' table and build (made when the library loads).

#include "engine/KestruneConstants.h"
#include "engine/LayerSettings.h"
#include "engine/Sample.h"
#include "engine/Voice.h"
#include "engine/VoiceRenderer.h"
#include "library/PresetManager.h"
#include "library/SampleLibraries.h"
#include "processor/HostStateReceiver.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KestruneSincResampler;

class KestruneProcessor : public juce::AudioProcessor,
                          public kestrune::HostStateReceiver,
                          private KestrunePresetManager::Instrument
{
public:
    using Sample = kestrune::Sample;   // one decoded audio file, immutable once published
    using Voice = kestrune::Voice;     // one slot of the fixed voice pool

    // One voice's position as the editor draws it, unpacked from its playhead word.
    struct Playhead
    {
        float position = 0.0f;
        float crossfadePosition = 0.0f;
        float crossfadeMix = 0.0f;
        float level = 0.0f;
        bool active = false;
    };
    using Playheads = std::array<Playhead, kestrune::numVoices>;

    // Every per-layer parameter's raw value, resolved once so that the audio thread reads them
    // without a map lookup. Field names are the parameters' short names.
    struct LayerValues
    {
        using Value = const std::atomic<float>*;
        Value root, loop, start, end, attack, decay, sustain, release, level, pan, keylo, keyhi,
            vello, velhi, tune, keytrack, poly, playstart, playend, crossfade, loopmode, filter,
            cutoff, reso, fvelo, fkey, fwheel, ampvelo, ampdepth, pitchattack, pitchdecay,
            pitchsustain, pitchrelease, pitchdepth, pitchvelo, filterattack, filterdecay,
            filtersustain, filterrelease, filterdepth, filtervelo, plforate, plfodepth, plfovelo,
            plfokey, plfowheel, flforate, flfodepth, flfovelo, flfokey, flfowheel, alforate,
            alfodepth, alfovelo, alfokey, alfowheel, mute, reverse, exitloop;
    };

    KestruneProcessor(juce::File librarySettingsFile, juce::File presetDirectory);
    ~KestruneProcessor() override;

    // Host-facing
    const juce::String getName() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return kestrune::tailLengthSeconds; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    // The one program is the instrument as it stands, listed by VST3 hosts in a program menu
    // that needs a name. Not "Default": choosing it loads no preset.
    const juce::String getProgramName(int) override { return getName(); }
    void changeProgramName(int, const juce::String&) override {}
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool restoreHostState(const void* data, int sizeInBytes) override;

    // Parameters
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();
    // The same parameters, each under its LV2 symbol when `lv2` is set.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout(bool lv2);
    // The name an LV2 host knows a parameter by, from its identifier ("1tune" -> "layer1_tune").
    static juce::String lv2Symbol(const juce::String& id);
    // Identifiers ("1tune", "playbackQuality") are what the state document, presets, the other
    // formats and the code use. Made for JUCE's LV2 client, the tree holds each parameter under its
    // LV2 symbol instead; these translate.
    juce::String treeId(const juce::String& id) const;
    juce::String documentId(const juce::String& treeIdentifier) const;
    juce::RangedAudioParameter* parameter(const juce::String& id) const;
    float param(int layer, const char* name) const;
    void setParam(int layer, const char* name, float value);
    bool isHighQuality() const;
    void setHighQuality(bool on);

    // Samples (message thread unless noted)
    bool loadSample(int layer, const juce::File& file, bool userInitiated);
    std::shared_ptr<const Sample> getSample(int layer) const;   // any thread
    juce::String getPath(int layer) const;                      // any thread
    SampleLibraries::Reference getReference(int layer) const;   // any thread
    bool hasEditedSampleBounds(int layer) const;
    juce::File adjacentSample(int layer, int direction);
    void retireSampleLocked(int layer);
    void collectRetiredSamples();
    void reloadMissingSamples();
    Playheads getPlayheads(const Sample& sample) const;

    // Saved state (message thread or the host's state thread)
    juce::ValueTree createPresetState() override;
    bool restoreState(const void* data, int sizeInBytes) override;

    KestrunePresetManager* getPresetManager() const noexcept { return presetManager.get(); }
    const juce::AudioFormatManager& getFormatManager() const noexcept { return formatManager; }
    double getCurrentSampleRate() const noexcept { return currentSampleRate; }

    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    SampleLibraries libraries;

private:
    void buildLayerMaps();
    void handleMidi(const juce::MidiMessage& message);
    Voice& chooseVoice(int layer);
    void startVoice(Voice& voice, int layer, std::shared_ptr<const Sample>&& sample,
                    const juce::MidiMessage& message);
    void releaseVoice(Voice& voice);
    // Adds every sounding voice into buffer over the samples startSample .. startSample +
    // numSamples - 1, a voice started inside them from its voiceFrom on.
    void render(juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
    // Brings every voice's output in the block up to (not including) position.
    void renderUpTo(int position);
    // Whether no sounding voice can end before position, so that the pool's free slots there are
    // those of now.
    bool voicesKeepTheirSlotsUntil(int position);
    // Brings the voice in slot alone up to position, so that an event may act on it there: its
    // output goes aside, to be added in its place when the block is rendered (or, when there is no
    // room left for it, every voice is rendered up to position). It may have ended on the way.
    void bringUpTo(size_t slot, int position);
    // releaseVoice at the event's position, unless the voice has ended before it.
    void releaseVoiceAt(size_t slot);
    void publishPlayheads();
    // The one test of whether a file loads: loadSample and adjacentSample both ask it.
    bool acceptsReader(const juce::AudioFormatReader* reader, const juce::File& file) const;
    const juce::RangedAudioParameter* presetParameter(const juce::String& id) const override { return parameter(id); }
    void presetChanged() override;
    // Through LV2 only, and never on the audio thread: tells the host every parameter's value.
    void announceParameterValuesToLv2Host();

    std::unique_ptr<KestrunePresetManager> presetManager;
    std::array<Voice, kestrune::numVoices> voices;
    std::unique_ptr<kestrune::VoiceMixer> mixer;   // render's staging, made with the processor

    // The block being rendered: the settings and context read once at its start, the position
    // at which the event being handled acts, and how far the voices' output is in the buffer:
    // every voice up to renderedTo, and from there on, or from its voiceFrom when it started
    // later, still to come. soundsUntil caches how far each voice is sure to sound (-1: not known).
    juce::AudioBuffer<float>* blockBuffer = nullptr;
    kestrune::LayerSettings blockSettings[kestrune::numLayers] {};
    kestrune::RenderContext blockContext {};
    int eventPosition = 0;
    int renderedTo = 0;
    std::array<int, kestrune::numVoices> voiceFrom {};
    std::array<int, kestrune::numVoices> soundsUntil {};
    // Output of voices brought up to an event alone (bringUpTo), waiting to be added in their
    // slot's place: samples from .. from + count - 1, left then right at offset in asideAudio.
    struct AsideOutput
    {
        int slot, from, count, offset;
    };
    std::vector<float> asideAudio;   // made with the processor
    std::array<AsideOutput, kestrune::numVoices> aside {};
    int asideCount = 0;
    int asideUsed = 0;   // floats of asideAudio
    std::array<std::atomic<juce::uint64>, kestrune::numVoices> playheads;
    std::shared_ptr<const Sample> samples[kestrune::numLayers];
    std::vector<std::shared_ptr<const Sample>> retiredSamples;
    juce::String samplePaths[kestrune::numLayers];
    SampleLibraries::Reference sampleReferences[kestrune::numLayers];
    juce::CriticalSection sampleLock;
    juce::AudioFormatManager formatManager;
    const KestruneSincResampler* resampler = nullptr;
    std::atomic<float>* playbackQuality = nullptr;
    std::map<std::string, std::atomic<float>*> layerParameters[kestrune::numLayers];
    LayerValues layerValues[kestrune::numLayers] {};
    float modWheel[kestrune::numMidiChannels] {};
    float pitchWheel[kestrune::numMidiChannels] {};
    bool sustainPedal[kestrune::numMidiChannels] {};
    juce::uint64 noteCounter = 0;
    double currentSampleRate = 44100.0;

    // Lets the tests look at the voice pool between blocks.
    friend struct KestruneProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KestruneProcessor)
};
