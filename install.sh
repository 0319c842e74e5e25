#!/usr/bin/env bash
# Installs what is missing, builds the release plug-ins and installs them for the current user.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$KESTRUNE_ROOT"

kestrune_install_dependencies
kestrune_compiler_cache

kestrune_configure build/release Release -DKESTRUNE_BUILD_TESTS=OFF
cmake --build build/release

artefacts="build/release/Kestrune_artefacts/Release"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Kestrune.vst3"
cp -R "$artefacts/VST3/Kestrune.vst3" "$HOME/.vst3/"
echo "Installed the VST3 module: $HOME/.vst3/Kestrune.vst3"
mkdir -p "$HOME/.clap"
cp "$artefacts/CLAP/Kestrune.clap" "$HOME/.clap/Kestrune.clap.new"
mv -f "$HOME/.clap/Kestrune.clap.new" "$HOME/.clap/Kestrune.clap"   # a running host keeps the old file
echo "Installed the CLAP plug-in: $HOME/.clap/Kestrune.clap"
