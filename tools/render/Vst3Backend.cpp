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

    void process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        instance->processBlock(buffer, midi);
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

    juce::String path;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

std::unique_ptr<RenderBackend> makeVst3Backend(const juce::File& bundle, const juce::MemoryBlock& state,
                                               double sampleRate, int blockSize)
{
    return std::make_unique<Vst3Backend>(bundle, state, sampleRate, blockSize);
}
} // namespace kestrune::render
