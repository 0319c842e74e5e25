#!/usr/bin/env bash
# Makes the README's pictures of the editor with kestrune-snapshot: the demo material loaded in
# both layers and the demo phrase sounding, in both colour schemes; and of the application's
# window as it first opens (dark scheme, no audio device), on a virtual X server (xvfb-run).
#   scripts/snapshots.sh [build folder, default build/dev]
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$KESTRUNE_ROOT"

build="${1:-build/dev}"
kestrune_compiler_cache
if [ ! -f "$build/CMakeCache.txt" ]; then
    kestrune_configure "$build" Debug -DKESTRUNE_BUILD_TESTS=OFF
fi
cmake --build "$build" --target kestrune-snapshot kestrune-demo kestrune-grab Kestrune_Standalone

material="$(mktemp -d)"
home="$(mktemp -d)"
trap 'rm -rf "$material" "$home"' EXIT
"$build/tools/kestrune-demo" "$material" >/dev/null

mkdir -p docs
for scheme in dark light; do
    "$build/tools/kestrune-snapshot" \
        --sample1 "$material/kestrune-demo-tone.wav" --sample2 "$material/kestrune-demo-tone.wav" \
        --set 1loop=1 --set 1filter=1 --set 1cutoff=5000 --set 1keylo=36 --set 1keyhi=84 \
        --set 2tune=12 --set 2level=0.25 --set 2plfodepth=0.1 --set 2plforate=5 --set 2keylo=48 \
        --midi "$material/kestrune-demo-phrase.mid" --at 1.3 \
        --scheme "$scheme" -o "docs/editor-$scheme.png"
done

# The application in a user folder of its own, so that the picture shows what a first start shows.
mkdir -p "$home/.config/Kestrune"
echo '<KESTRUNE_APPEARANCE theme="dark-green"/>' > "$home/.config/Kestrune/Appearance.xml"
app="$(find "$build/Kestrune_artefacts" -path '*/Standalone/kestrune' -type f | head -1)"
HOME="$home" JACK_DEFAULT_SERVER=kestrune-snapshots-none xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    "$1" 2>/dev/null & pid=$!
    "$2" "$pid" docs/application.png
    status=$?
    kill -TERM "$pid"; wait "$pid"
    exit $status' grab "$app" "$build/tools/kestrune-grab"
