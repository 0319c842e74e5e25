/*
 * Publishes one plug-in to CLAP hosts: a fixed descriptor, a factory that lists it at index 0, and
 * creation that checks the host and the requested id before handing off to Plugin::create.
 * entryGetFactory returns the factory only for CLAP's plug-in factory id, and init and deinit do
 * no work.
 */
#include "plugin/clap/ClapFactory.h"

#include "plugin/Identity.h"

#include <cstring>

namespace kestrune::clap
{
namespace
{
// CLAP reads the feature list up to a null entry.
const char* const features[] = { CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SAMPLER,
                                 CLAP_PLUGIN_FEATURE_STEREO, nullptr };

// The three empty strings are the descriptor's website, manual and support addresses.
const clap_plugin_descriptor_t pluginDescriptor {
    implementedVersion,
    identity::clapId,
    identity::pluginName,
    identity::manufacturerName,
    "",
    "",
    "",
    identity::versionString,
    identity::clapDescription,
    const_cast<const char**>(features),
};

std::uint32_t pluginCount(const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* pluginDescriptorAt(const clap_plugin_factory_t*, std::uint32_t index)
{
    return index == 0 ? &pluginDescriptor : nullptr;
}

const clap_plugin_t* createFromFactory(const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
{
    return createPlugin(host, pluginId, &createPluginFilter);
}

const clap_plugin_factory_t factory { pluginCount, pluginDescriptorAt, createFromFactory };
} // namespace

const clap_plugin_descriptor_t& descriptor() noexcept
{
    return pluginDescriptor;
}

const clap_plugin_t* createPlugin(const clap_host_t* host, const char* pluginId, ProcessorFactory makeProcessor)
{
    // A null host, a CLAP version the header's compatibility check refuses, or any id other than
    // the descriptor's gets null.
    if (host == nullptr || ! clap_version_is_compatible(host->clap_version) || pluginId == nullptr
        || std::strcmp(pluginId, pluginDescriptor.id) != 0)
        return nullptr;
    return Plugin::create(host, pluginDescriptor, makeProcessor);
}

bool entryInit(const char*)
{
    return true;
}

void entryDeinit()
{
}

const void* entryGetFactory(const char* factoryId)
{
    // Any other factory id, or null, gets null.
    return factoryId != nullptr && std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
}
} // namespace kestrune::clap
