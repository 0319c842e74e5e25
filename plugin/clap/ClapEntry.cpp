// The symbol that CLAP hosts look for in Kestrune.clap, and the only one it exports.
#include "plugin/clap/ClapFactory.h"

#include <clap/entry.h>

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    kestrune::clap::implementedVersion,
    kestrune::clap::entryInit,
    kestrune::clap::entryDeinit,
    kestrune::clap::entryGetFactory,
};
