#pragma once

#include "processor/KestruneProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace kestrune::render
{
// A parameter value in both forms: plain (the parameter's own units, as CLAP speaks) and 0..1
// (as JUCE's hosting speaks), both derived once from the same setting so that every back-end
// sets exactly the same value.
struct ParameterValue
{
    double plain = 0.0;
    float normalised = 0.0f;
};

// Something that renders Kestrune block by block, as a host drives a plug-in: the built-in
// processor, or a built plug-in binary loaded through a host format.
class RenderBackend
{
public:
    virtual ~RenderBackend() = default;

    // A handle for the parameter with this identifier, for setParameter. Throws RenderError
    // (naming `option`) when the back-end has no such parameter.
    virtual int findParameter(const juce::String& id, const juce::String& option) = 0;

    // Changes a parameter so that the next block is rendered with it.
    virtual void setParameter(int handle, const ParameterValue& value) = 0;

    virtual void prepare(double sampleRate, int blockSize) = 0;
    virtual void process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual void release() = 0;
};

// Renders through the processor linked into this program.
std::unique_ptr<RenderBackend> makeBuiltInBackend(std::unique_ptr<KestruneProcessor> processor);

// Loads a built Kestrune.vst3 bundle through JUCE's VST3 hosting and restores `state` (the
// processor's own state blob) into it as a host restores a project. A block reaches the plug-in
// in parts that start at its controller, pitch-bend and channel-pressure events, so that these
// land on their sample with JUCE 7's hosting too. Throws RenderError.
std::unique_ptr<RenderBackend> makeVst3Backend(const juce::File& bundle, const juce::MemoryBlock& state,
                                               double sampleRate, int blockSize);

// Loads a built Kestrune.clap through our CLAP host library and loads `state` into it.
// Throws RenderError.
std::unique_ptr<RenderBackend> makeClapBackend(const juce::File& file, const juce::MemoryBlock& state);
// Loads a built Kestrune.lv2 bundle through our LV2 host library on lilv and restores `state`
// into it as an LV2 host restores a project. Throws RenderError.
std::unique_ptr<RenderBackend> makeLv2Backend(const juce::File& bundle, const juce::MemoryBlock& state,
                                              double sampleRate, int blockSize);
} // namespace kestrune::render
