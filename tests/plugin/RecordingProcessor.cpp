/*
 * Builds a static CLAP entry whose factory offers one plug-in: the wrapper's descriptor, created
 * around a fresh RecordingProcessor. Tests reach it through recordingEntry rather than by loading
 * a shared library.
 */
#include "RecordingProcessor.h"

namespace kestrune::test
{
namespace
{
juce::AudioProcessor* makeRecorder()
{
    return new RecordingProcessor();
}

const clap_plugin_factory_t factory {
    [](const clap_plugin_factory_t*) -> std::uint32_t { return 1; },
    [](const clap_plugin_factory_t*, std::uint32_t index) {
        return index == 0 ? &kestrune::clap::descriptor() : nullptr;
    },
    [](const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
        return kestrune::clap::createPlugin(host, id, &makeRecorder);
    },
};

const clap_plugin_entry_t entry {
    CLAP_VERSION,
    [](const char*) { return true; },
    [] {},
    [](const char* id) -> const void* {
        // A null id or any other factory id gets null, so only the plug-in factory is ever handed
        // out.
        return id != nullptr && juce::String(id) == CLAP_PLUGIN_FACTORY_ID ? &factory : nullptr;
    },
};
} // namespace

const clap_plugin_entry_t& recordingEntry()
{
    return entry;
}
} // namespace kestrune::test
