/*
 * Hosts the Kestrune plug-in from a CLAP file. The constructor checks the file, loads the module
 * and confirms a descriptor with the plug-in's CLAP id. It then creates the instance, loads the
 * saved state and runs one main-thread callback; any failure throws RenderError naming the file.
 * Handles are indices into a vector of CLAP ids that findParameter grows, and each block's MIDI is
 * converted into one reused event list.
 */
#include "tools/render/RenderBackend.h"

#include "plugin/Identity.h"
#include "hosting/clap/ClapHost.h"
#include "tools/render/RenderError.h"

namespace kestrune::render
{
namespace
{
class ClapBackend final : public RenderBackend
{
public:
    ClapBackend(const juce::File& file, const juce::MemoryBlock& state) : path(file.getFullPathName())
    {
        if (! file.existsAsFile())
            fail(file.isDirectory() ? "it is a folder, not a CLAP plug-in file" : "it does not exist");

        juce::String error;
        module = clap::PluginModule::load(file, error);
        if (module == nullptr)
            fail("it is not a loadable CLAP plug-in (" + error + ")");

        bool found = false;
        for (const auto* descriptor : module->descriptors())
            found = found || juce::String(descriptor->id) == identity::clapId;
        if (! found)
            fail("it does not hold the Kestrune plug-in");

        plugin = module->create(identity::clapId, error);
        if (plugin == nullptr)
            fail("the plug-in could not be created (" + error + ")");
        if (! plugin->loadState(state))
            fail("the plug-in did not accept the state");
        plugin->runMainThread(0);   // answers what the plug-in asked for after loading the state
    }

    int findParameter(const juce::String& id, const juce::String& option) override
    {
        // Our CLAP plug-in gives each parameter the same id hash as JUCE's VST3 client does.
        const auto clapId = static_cast<clap_id>(id.hashCode() & 0x7fffffff);
        for (const auto& info : plugin->parameters())
            if (info.id == clapId)
            {
                // Every call appends a handle, so asking twice for one parameter gives two handles
                // that map to the same id.
                ids.push_back(clapId);
                return static_cast<int>(ids.size()) - 1;
            }
        throw RenderError(option + ": the plug-in " + path + " has no parameter \"" + id + "\".");
    }

    // CLAP speaks plain values; the change goes with the next block, at its first sample.
    void setParameter(int handle, const ParameterValue& value) override
    {
        // The handle must come from findParameter on this object, since it indexes ids directly.
        plugin->setParameter(ids[static_cast<size_t>(handle)], value.plain);
    }

    void prepare(double sampleRate, int blockSize) override
    {
        // Activation uses the rate and block size the renderer passes here; failure throws.
        if (! plugin->activate(sampleRate, static_cast<std::uint32_t>(blockSize)))
            fail("the plug-in could not be activated at " + juce::String(sampleRate) + " Hz");
    }

    void process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // Cleared before refilling, so events from the previous block are not sent again.
        events.clear();
        events.addMidiBuffer(midi);
        if (plugin->process(buffer, events) == CLAP_PROCESS_ERROR)
            fail("the plug-in reported an error while rendering");
    }

    void release() override
    {
        plugin->deactivate();
    }

private:
    // The prefix names the command-line option, so each message reads as an error about that
    // argument.
    [[noreturn]] void fail(const juce::String& reason) const
    {
        throw RenderError("--plugin " + path + ": " + reason + ".");
    }

    juce::String path;
    std::unique_ptr<clap::PluginModule> module;
    std::unique_ptr<clap::HostedPlugin> plugin;   // after the module: goes first
    std::vector<clap_id> ids;
    clap::HostEventList events;
};
} // namespace

std::unique_ptr<RenderBackend> makeClapBackend(const juce::File& file, const juce::MemoryBlock& state)
{
    return std::make_unique<ClapBackend>(file, state);
}
} // namespace kestrune::render
