#pragma once

#include "plugin/clap/ClapPlugin.h"

#include <clap/plugin-factory.h>

namespace kestrune::clap
{
// The CLAP version the plug-in implements. Debian's headers are CLAP 1.1.1; everything used here
// has the same layout in 1.2.10.
constexpr clap_version_t implementedVersion { 1, 2, 10 };

// The one plug-in of the module, as hosts list it.
const clap_plugin_descriptor_t& descriptor() noexcept;

// Makes an instance over the processor that makeProcessor returns, for a host that asked for
// pluginId; null when the host, its CLAP version or the id does not fit.
const clap_plugin_t* createPlugin(const clap_host_t* host, const char* pluginId, ProcessorFactory makeProcessor);

// The module's entry points (clap_entry is built from them).
bool entryInit(const char* pluginPath);
void entryDeinit();
const void* entryGetFactory(const char* factoryId);
} // namespace kestrune::clap
