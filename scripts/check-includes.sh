#!/usr/bin/env bash
# The directions of the tree, checked on the sources: includes point down to engine/, never up.
#   engine/   the sound only: no processor, library, editor, update, plug-in or hosting code, and
#             of JUCE only the core and audio-basics modules
#   library/  never the processor or the editor
#   update/   none of the product's rooms but the plug-in identity
#   plugin/ and hosting/  never each other
# Prints every include that breaks a rule; exit code 1 when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
check() {
    local rule="$1" pattern="$2"
    shift 2
    local found
    found="$(grep -rnP "$pattern" "$@" --include='*.h' --include='*.cpp' 2>/dev/null)"
    if [ -n "$found" ]; then
        echo "$rule:"
        echo "$found"
        status=1
    fi
}

check "engine/ includes a room above it" '#include "(processor|library|editor|update|plugin|hosting|tools)/' engine
check "engine/ includes a JUCE module beyond core and audio-basics" '#include <juce_(?!core/|audio_basics/)' engine
check "library/ includes the processor or the editor" '#include "(processor|editor)/' library
check "update/ includes a room other than the plug-in identity" '#include "(?!plugin/Identity\.h")[a-z]+/(?<!update/)' update
check "plugin/ includes the hosting library" '#include "hosting/' plugin
check "hosting/ includes the plug-in wrapper" '#include "plugin/clap/' hosting
exit $status
