#!/usr/bin/env bash
# Makes the README's pictures of the editor with kestrune-snapshot: the demo material loaded in
# both layers and the demo phrase sounding, in both colour schemes.
#   scripts/snapshots.sh [build folder, default build/dev]
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$KESTRUNE_ROOT"

build="${1:-build/dev}"
kestrune_compiler_cache
if [ ! -f "$build/CMakeCache.txt" ]; then
    kestrune_configure "$build" Debug -DKESTRUNE_BUILD_TESTS=OFF
fi
cmake --build "$build" --target kestrune-snapshot kestrune-demo

material="$(mktemp -d)"
trap 'rm -rf "$material"' EXIT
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
