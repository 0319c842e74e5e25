#include "tools/render/RenderBackend.h"

#include "plugin/Identity.h"
#include "tools/render/RenderError.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrune::render
{
namespace
{
// A Linux VST3 bundle is a folder holding Contents/<architecture>-linux/<name>.so. Anything else
// is refused before JUCE's module loader sees it.
bool looksLikeVst3Bundle(const juce::File& bundle)
{
    const auto library = bundle.getFileNameWithoutExtension() + ".so";
    for (const auto& folder : bundle.getChildFile("Contents").findChildFiles(juce::File::findDirectories, false, "*-linux"))
        if (folder.getChildFile(library).existsAsFile())
            return true;
    return false;
}

class Vst3Backend final : public RenderBackend
{
public:
    Vst3Backend(const juce::File& bundle, const juce::MemoryBlock& state, double sampleRate, int blockSize)
        : path(bundle.getFullPathName())
    {
        if (! bundle.exists())
            fail("it does not exist");
        if (! looksLikeVst3Bundle(bundle))
            fail("it is not a loadable VST3 module");

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile(found, path);
        if (found.isEmpty())
            fail("it is not a loadable VST3 module");

        const juce::PluginDescription* description = nullptr;
        for (const auto* candidate : found)
            if (candidate->name == identity::pluginName && candidate->manufacturerName == identity::manufacturerName)
                description = candidate;
        if (description == nullptr)
            fail("it does not hold the Kestrune plug-in");

        juce::String error;
        instance = format.createInstanceFromDescription(*description, sampleRate, blockSize, error);
        if (instance == nullptr)
            fail("the plug-in could not be created (" + error + ")");

        instance->enableAllBuses();
        if (instance->getTotalNumOutputChannels() != 2)
            fail("the plug-in does not offer a stereo output");

        restore(state);
    }

    int findParameter(const juce::String& id, const juce::String& option) override
    {
        // JUCE's VST3 client gives each parameter the id hash of its identifier.
        const auto vstId = juce::String(id.hashCode() & 0x7fffffff);
        const auto& all = instance->getParameters();
        for (int i = 0; i < all.size(); ++i)
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(all[i]);
                hosted != nullptr && hosted->getParameterID() == vstId)
                return i;
        throw RenderError(option + ": the plug-in " + path + " has no parameter \"" + id + "\".");
    }

    // Hosted parameter changes reach the plug-in at the start of the next block.
    void setParameter(int handle, const ParameterValue& value) override
    {
        instance->getParameters()[handle]->setValue(value.normalised);
    }

    void prepare(double sampleRate, int blockSize) override
    {
        instance->setNonRealtime(true);
        instance->prepareToPlay(sampleRate, blockSize);
    }

    // JUCE's VST3 hosting passes controllers, pitch bend and channel pressure to the plug-in as
    // changes of its MIDI-controller parameters. JUCE 8 gives each change its own sample; JUCE
    // 7.0.5 puts them all at the start of the block, the last change of each parameter winning.
    // So the block goes to the plug-in in parts, a new part starting at each such event: every
    // event then takes effect on its own sample with either JUCE, as through the other back-ends.
    void process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const int length = buffer.getNumSamples();
        for (int start = 0; start < length;)
        {
            int end = length;
            for (const auto event : midi)
                if (event.samplePosition > start && event.samplePosition < end
                    && isParameterChange(event.getMessage()))
                    end = event.samplePosition;

            partMidi.clear();
            partMidi.addEvents(midi, start, end - start, -start);
            juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                          end - start);
            instance->processBlock(part, partMidi);
            start = end;
        }
    }

    void release() override
    {
        instance->releaseResources();
    }

private:
    [[noreturn]] void fail(const juce::String& reason) const
    {
        throw RenderError("--plugin " + path + ": " + reason + ".");
    }

    // JUCE's VST3 hosting keeps a plug-in's state as a document whose "IComponent" element
    // holds the component's own state in base64. The instance's current document is the template,
    // so whatever else JUCE keeps there stays as it is.
    void restore(const juce::MemoryBlock& state)
    {
        juce::MemoryBlock current;
        instance->getStateInformation(current);
        auto document = juce::AudioProcessor::getXmlFromBinary(current.getData(), static_cast<int>(current.getSize()));
        auto* component = document != nullptr ? document->getChildByName("IComponent") : nullptr;
        if (component == nullptr)
            fail("the plug-in's state could not be set through JUCE's VST3 hosting");

        component->deleteAllTextElements();
        component->addTextElement(state.toBase64Encoding());

        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary(*document, hostState);
        instance->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
    }

    static bool isParameterChange(const juce::MidiMessage& message)
    {
        return message.isController() || message.isPitchWheel() || message.isChannelPressure();
    }

    juce::String path;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MidiBuffer partMidi;
};
} // namespace

std::unique_ptr<RenderBackend> makeVst3Backend(const juce::File& bundle, const juce::MemoryBlock& state,
                                               double sampleRate, int blockSize)
{
    return std::make_unique<Vst3Backend>(bundle, state, sampleRate, blockSize);
}
} // namespace kestrune::render
