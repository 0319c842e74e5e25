/*
 * Implements the processor's host lifecycle and its per-block audio path. Construction builds the
 * parameter tree (under LV2 symbols when wrapped as LV2), the shared resampler, the preallocated
 * staging buffers and the per-layer value maps, and only then the preset manager. prepareToPlay
 * resets controller state and voices for a new sample rate. processBlock snapshots the layer
 * settings and render context once, hands each short MIDI event to handleMidi at its position,
 * renders whatever remains of the block, then publishes one playhead word per voice for the
 * editor.
 */
#include "processor/KestruneProcessor.h"

#include "editor/KestruneEditor.h"
#include "processor/BlockFraming.h"
#include "processor/PlayheadWord.h"
#include "engine/SincResampler.h"
#include "engine/VoiceRenderer.h"

// The layout is chosen by wrapperType, so tree identifiers are LV2 symbols only in the LV2 build;
// every later lookup goes through treeId or documentId.
KestruneProcessor::KestruneProcessor(juce::File librarySettingsFile, juce::File presetDirectory)
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "KESTRUNE", layout(wrapperType == wrapperType_LV2)),
      libraries(std::move(librarySettingsFile))
{
    for (auto& word : playheads)
        word.store(0);

    formatManager.registerBasicFormats();
    resampler = &KestruneSincResampler::instance();
    mixer = std::make_unique<kestrune::VoiceMixer>();
    // Sized here so that the audio thread never grows it; when it runs out, bringUpTo renders
    // every voice instead.
    asideAudio.resize(2 * 64 * kestrune::numVoices);   // every voice once in a 64-sample block
    playbackQuality = parameters.getRawParameterValue(treeId("playbackQuality"));
    // Needs the finished parameter tree, and must run before any block, because the audio thread
    // reads layerValues without checking them.
    buildLayerMaps();

    // Made last because it refers to this processor through its Instrument base; the destructor
    // releases it first for the same reason.
    presetManager = std::make_unique<KestrunePresetManager>(static_cast<Instrument&>(*this), std::move(presetDirectory));
}

KestruneProcessor::~KestruneProcessor()
{
    // The preset manager refers to this processor: it goes first.
    presetManager.reset();
}

const juce::String KestruneProcessor::getName() const
{
    return "Kestrune";
}

juce::AudioProcessorEditor* KestruneProcessor::createEditor()
{
    const auto appearance = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                                .getChildFile("Kestrune")
                                .getChildFile("Appearance.xml");
    return new KestruneEditor(*this, appearance, true, UpdateChecker::latestVersionAddress());
}

bool KestruneProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

// Runs outside processBlock, so it can reset controllers, envelopes and playheads without racing
// the audio thread.
void KestruneProcessor::prepareToPlay(double sampleRate, int)
{
    std::fill(std::begin(sustainPedal), std::end(sustainPedal), false);
    std::fill(std::begin(modWheel), std::end(modWheel), 0.0f);
    std::fill(std::begin(pitchWheel), std::end(pitchWheel), 0.0f);
    currentSampleRate = sampleRate;

    for (auto& voice : voices)
    {
        voice.ampEnvelope.setSampleRate(sampleRate);
        voice.pitchEnvelope.setSampleRate(sampleRate);
        voice.filterEnvelope.setSampleRate(sampleRate);
        voice.ampEnvelope.reset();
        // Drops each voice's hold on its sample, so a retired sample can reach a use count of one
        // and be freed by collectRetiredSamples.
        voice.sample.reset();
    }

    for (auto& word : playheads)
        word.store(0);

    // JUCE's LV2 client prepares the processor once, when the host makes the instance.
    announceParameterValuesToLv2Host();
}

void KestruneProcessor::releaseResources()
{
    for (auto& word : playheads)
        word.store(0);
}

void KestruneProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // render adds into the buffer, so it must start silent.
    buffer.clear();

    const int numSamples = buffer.getNumSamples();
    // With injection on, notes played on the on-screen keyboard are merged into midi and handled
    // like the host's notes.
    keyboardState.processNextMidiBuffer(midi, 0, numSamples, true);

    // Read once per block, so every event in the block sees the same settings even if a parameter
    // moves meanwhile.
    for (int layer = 0; layer < kestrune::numLayers; ++layer)
        blockSettings[layer] = kestrune::LayerSettings::read(layerValues[layer]);
    blockContext = kestrune::RenderContext::of(currentSampleRate, playbackQuality->load(std::memory_order_relaxed),
                                               *resampler);
    blockBuffer = &buffer;
    renderedTo = 0;
    asideCount = 0;
    asideUsed = 0;
    voiceFrom.fill(0);
    // Per-block bookkeeping starts empty: nothing is rendered, nothing is set aside, and no
    // voice's end is known yet (-1).
    soundsUntil.fill(-1);

    kestrune::placeEvents(midi, numSamples, [this](const juce::MidiMessageMetadata& event, int position) {
        // Every message the engine acts on has at most three bytes; longer ones (SysEx) would make
        // MidiMessage allocate, and handleMidi ignores them anyway.
        eventPosition = position;
        if (event.numBytes <= 3)
            handleMidi(juce::MidiMessage(event.data, event.numBytes, event.samplePosition));
    });
    // Renders the stretch after the last event, so that the whole block is filled.
    renderUpTo(numSamples);
    // Cleared so that nothing keeps pointing at the host's buffer once the block returns.
    blockBuffer = nullptr;

    publishPlayheads();
}

void KestruneProcessor::publishPlayheads()
{
    for (size_t i = 0; i < voices.size(); ++i)
    {
        const auto& voice = voices[i];
        juce::uint64 word = 0;
        // A word of 0 marks a silent slot, so a voice without a sample publishes nothing.
        if (voice.sample != nullptr)
            word = kestrune::playhead::pack({ voice.shownPosition, voice.shownCrossfadePosition,
                                              voice.shownCrossfadeMix, voice.shownLevel,
                                              voice.sample->displayId });
        playheads[i].store(word, std::memory_order_relaxed);
    }
}

// The factory JUCE's format wrappers call to make each plugin instance, with the default library
// settings and preset locations.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestruneProcessor(SampleLibraries::defaultSettingsFile(),
                                 KestrunePresetManager::defaultDirectory());
}
