/*
 * Hosts the Kestrune plug-in from an LV2 bundle folder. The constructor loads the bundle, finds
 * the plug-in by its URI and records the URIs of its declared parameters. It then creates the
 * instance at the given rate and block size and restores the saved state; any failure throws
 * RenderError naming the folder. Handles index a list of parameter URIs that findParameter grows.
 */
#include "tools/render/RenderBackend.h"

#include "hosting/lv2/Lv2Host.h"
#include "plugin/Identity.h"
#include "tools/render/RenderError.h"

namespace kestrune::render
{
namespace
{
class Lv2Backend final : public RenderBackend
{
public:
    Lv2Backend(const juce::File& folder, const juce::MemoryBlock& state, double sampleRate, int blockSize)
        : path(folder.getFullPathName())
    {
        if (! folder.exists())
            fail("it does not exist");

        juce::String error;
        bundle = lv2::Bundle::load(folder, error);
        if (bundle == nullptr)
            fail("it is not a loadable LV2 bundle (" + error + ")");
        // The plug-in is looked up by URI; the bundle may describe others too.
        const auto* plugin = bundle->find(identity::lv2Uri);
        if (plugin == nullptr)
            fail("it does not hold the Kestrune plug-in");
        for (const auto& parameter : bundle->parameters(plugin))
            parameterUris.add(parameter.uri);

        // Rate and block size are fixed here at creation; prepare ignores its arguments, so the
        // values given to makeLv2Backend are the ones the instance runs at.
        hosted = bundle->create(plugin, sampleRate, static_cast<std::uint32_t>(blockSize), error);
        if (hosted == nullptr)
            fail("the plug-in could not be created (" + error + ")");

        // JUCE's LV2 client keeps the processor's state blob, in JUCE's base64, as one string.
        const auto key = juce::String(identity::lv2Uri) + ":StateString";
        // The base64 state goes into a state document under that single key, which the instance
        // then restores.
        if (! hosted->restoreState(hosted->stateDocument(key, state.toBase64Encoding())))
            fail("the plug-in did not accept the state");
    }

    int findParameter(const juce::String& id, const juce::String& option) override
    {
        // A parameter id becomes the plug-in URI, a colon and its LV2 symbol, and is accepted only
        // if the bundle declared that URI.
        const auto uri = juce::String(identity::lv2Uri) + ":" + KestruneProcessor::lv2Symbol(id);
        if (! parameterUris.contains(uri))
            throw RenderError(option + ": the plug-in " + path + " has no parameter \"" + id + "\".");
        // As with CLAP, each call appends a handle, even for a URI already asked for.
        handles.add(uri);
        return handles.size() - 1;
    }

    // A patch:Set at the first frame of the next block.
    void setParameter(int handle, const ParameterValue& value) override
    {
        // Plain values are narrowed to float for the patch message.
        hosted->setParameter(handles[handle], static_cast<float>(value.plain));
    }

    // Ignores both arguments: the instance got its rate and block size when it was created.
    void prepare(double, int) override
    {
        hosted->activate();
    }

    void process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        hosted->process(buffer, midi);
    }

    void release() override
    {
        hosted->deactivate();
    }

private:
    [[noreturn]] void fail(const juce::String& reason) const
    {
        throw RenderError("--plugin " + path + ": " + reason + ".");
    }

    juce::String path;
    std::unique_ptr<lv2::Bundle> bundle;
    std::unique_ptr<lv2::HostedPlugin> hosted;   // after the bundle: goes first
    juce::StringArray parameterUris, handles;
};
} // namespace

std::unique_ptr<RenderBackend> makeLv2Backend(const juce::File& bundle, const juce::MemoryBlock& state,
                                              double sampleRate, int blockSize)
{
    return std::make_unique<Lv2Backend>(bundle, state, sampleRate, blockSize);
}
} // namespace kestrune::render
