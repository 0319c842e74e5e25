#!/usr/bin/env bash
# Installs what is missing, builds the release plug-ins and the application and installs them for
# the current user.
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
# The LV2 bundle is a folder: copied whole under a temporary name, then put in place of the old
# one (a running host keeps the files it has open).
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/.Kestrune.lv2.new"
cp -R "$artefacts/LV2/Kestrune.lv2" "$HOME/.lv2/.Kestrune.lv2.new"
rm -rf "$HOME/.lv2/Kestrune.lv2"
mv "$HOME/.lv2/.Kestrune.lv2.new" "$HOME/.lv2/Kestrune.lv2"
echo "Installed the LV2 plug-in: $HOME/.lv2/Kestrune.lv2"

# The desktop application, its menu entry and its icon in every size of the icon theme.
mkdir -p "$HOME/.local/bin" "$HOME/.local/share/applications" "$HOME/.local/share/icons/hicolor"
cp "$artefacts/Standalone/kestrune" "$HOME/.local/bin/kestrune.new"
mv -f "$HOME/.local/bin/kestrune.new" "$HOME/.local/bin/kestrune"   # a running copy keeps the old file
cp plugin/standalone/kestrune.desktop "$HOME/.local/share/applications/kestrune.desktop"
desktop-file-validate "$HOME/.local/share/applications/kestrune.desktop"
cp -R build/release/icons/hicolor/. "$HOME/.local/share/icons/hicolor/"
echo "Installed the application: $HOME/.local/bin/kestrune ($("$HOME/.local/bin/kestrune" --version))"

# The demo: the project's own material (a looped tone and a short phrase), rendered through the
# VST3 module just installed, as a first check that it loads and plays.
demo="build/release/demo"
mkdir -p "$demo"
build/release/tools/kestrune-demo "$demo" >/dev/null
echo "Rendering the demo through $HOME/.vst3/Kestrune.vst3:"
build/release/tools/kestrune-render --plugin "$HOME/.vst3/Kestrune.vst3" \
    --midi "$demo/kestrune-demo-phrase.mid" \
    --sample1 "$demo/kestrune-demo-tone.wav" --sample2 "$demo/kestrune-demo-tone.wav" \
    --set 1level=0.55 --set 1release=1.2 --set 1filter=1 --set 1cutoff=5000 \
    --set 2tune=12 --set 2level=0.25 --set 2release=0.8 --set 2plfodepth=0.1 --set 2plforate=5 \
    --set playbackQuality=1 \
    -o "$demo/kestrune-demo.wav"
