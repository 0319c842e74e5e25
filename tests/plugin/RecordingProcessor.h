#pragma once

// A processor that records what the CLAP wrapper hands it, for driving the wrapper in-process.
#include "plugin/clap/ClapFactory.h"

#include <clap/entry.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace kestrune::test
{
// An editor that resizes between 400 x 300 and 1600 x 1200, keeping 4:3.
class ResizableEditor final : public juce::AudioProcessorEditor
{
public:
    explicit ResizableEditor(juce::AudioProcessor& owner) : juce::AudioProcessorEditor(owner)
    {
        setResizable(true, false);
        setResizeLimits(400, 300, 1600, 1200);
        getConstrainer()->setFixedAspectRatio(4.0 / 3.0);
        setSize(800, 600);
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};

class RecordingProcessor final : public juce::AudioProcessor
{
public:
    // One processBlock call: where it started in the host's block (the lengths of the calls
    // before it in the same block added up) and what it got.
    struct Message
    {
        int position;   // in the host's block
        std::vector<juce::uint8> bytes;
    };

    RecordingProcessor()
        : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        addParameter(gain = new juce::AudioParameterFloat({ "gain", 1 }, "Gain", 0.0f, 10.0f, 1.0f));
        addParameter(mode = new juce::AudioParameterChoice({ "mode", 1 }, "Mode", { "Soft", "Hard", "Off" }, 0));
    }

    // Positions restart here: call before each host block.
    void startHostBlock()
    {
        blockPosition = 0;
        messages.clear();
        spans.clear();
    }

    juce::AudioParameterFloat* gain;
    juce::AudioParameterChoice* mode;
    std::vector<Message> messages;
    std::vector<int> spans;   // lengths of the processBlock calls

    const juce::String getName() const override { return "Recorder"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new ResizableEditor(*this); }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void getStateInformation(juce::MemoryBlock& data) override
    {
        juce::MemoryOutputStream(data, false).writeFloat(gain->get());
    }
    void setStateInformation(const void* data, int size) override
    {
        if (size >= 4)
            *gain = juce::MemoryInputStream(data, static_cast<size_t>(size), false).readFloat();
    }

    using juce::AudioProcessor::processBlock;

    // Every sample holds the gain in force when it was rendered.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), gain->get(), buffer.getNumSamples());
        for (const auto event : midi)
            messages.push_back({ blockPosition + event.samplePosition,
                                 std::vector<juce::uint8>(event.data, event.data + event.numBytes) });
        spans.push_back(buffer.getNumSamples());
        blockPosition += buffer.getNumSamples();
    }

private:
    int blockPosition = 0;
};

// A plug-in entry whose one plug-in wraps a RecordingProcessor in the CLAP wrapper.
const clap_plugin_entry_t& recordingEntry();
} // namespace kestrune::test
