#!/usr/bin/env bash
# Installs Kestrune for the current user, without root: the plug-ins into ~/.vst3, ~/.clap and
# ~/.lv2, the programs into ~/.local/bin, the application's menu entry, icons and the manual
# pages into ~/.local/share. What it installs is written to ~/.local/share/kestrune/installed,
# so that uninstall.sh removes exactly that. Running it again updates an installation.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
: "${HOME:?HOME is not set}"
home="${HOME%/}"
manifest="$home/.local/share/kestrune/installed"

# The manifest: one line per installed thing, "dir|file|tree PATH" with PATH relative to HOME,
# in the order made. Lines of an earlier installation are kept.
declare -A recorded
entries=()
if [ -f "$manifest" ]; then
    while IFS= read -r line; do
        [ -n "${recorded[$line]:-}" ] && continue
        recorded[$line]=1
        entries+=("$line")
    done < "$manifest"
fi
record() {
    [ -n "${recorded[$1]:-}" ] && return 0
    recorded[$1]=1
    entries+=("$1")
}

# make_dir DIR: creates DIR and any missing parents, recording each folder it creates.
make_dir() {
    local dir="$1" missing=() folder
    while [ ! -d "$dir" ]; do
        missing=("$dir" "${missing[@]}")
        dir="$(dirname "$dir")"
    done
    for folder in "${missing[@]}"; do
        mkdir "$folder"
        record "dir ${folder#"$home"/}"
    done
}

# install_file SOURCE DESTINATION MODE: replaces the file whole (a running host keeps the old one).
install_file() {
    make_dir "$(dirname "$2")"
    cp "$1" "$2.new"
    chmod "$3" "$2.new"
    mv -f "$2.new" "$2"
    record "file ${2#"$home"/}"
}

# install_tree SOURCE DESTINATION: a plug-in bundle, replaced whole.
install_tree() {
    make_dir "$(dirname "$2")"
    rm -rf "$2.new"
    cp -R "$1" "$2.new"
    rm -rf "$2"
    mv "$2.new" "$2"
    record "tree ${2#"$home"/}"
}

make_dir "$(dirname "$manifest")"

install_tree "$here/vst3/Kestrune.vst3" "$home/.vst3/Kestrune.vst3"
echo "Installed the VST3 plug-in:   $home/.vst3/Kestrune.vst3"
install_file "$here/clap/Kestrune.clap" "$home/.clap/Kestrune.clap" 0644
echo "Installed the CLAP plug-in:   $home/.clap/Kestrune.clap"
install_tree "$here/lv2/Kestrune.lv2" "$home/.lv2/Kestrune.lv2"
echo "Installed the LV2 plug-in:    $home/.lv2/Kestrune.lv2"

bin="$home/.local/bin"
for program in kestrune kestrune-render kestrune-snapshot; do
    install_file "$here/bin/$program" "$bin/$program" 0755
done
echo "Installed the programs:       $bin/kestrune, kestrune-render, kestrune-snapshot"

share="$home/.local/share"
if [ -f "$here/share/applications/kestrune.desktop" ]; then
    # Menus do not always search ~/.local/bin: the entry names the program by its full path.
    entry="$(mktemp)"
    sed -e "s|^Exec=kestrune\\b|Exec=\"$bin/kestrune\"|" -e "s|^TryExec=kestrune\$|TryExec=$bin/kestrune|" \
        "$here/share/applications/kestrune.desktop" > "$entry"
    install_file "$entry" "$share/applications/kestrune.desktop" 0644
    rm -f "$entry"
    echo "Installed the menu entry:     $share/applications/kestrune.desktop"
fi
if [ -d "$here/share/icons" ]; then
    icons=0
    while IFS= read -r icon; do
        install_file "$here/share/icons/$icon" "$share/icons/$icon" 0644
        icons=$((icons + 1))
    done < <(cd "$here/share/icons" && find . -type f | sed 's|^\./||' | sort)
    echo "Installed $icons icons under $share/icons/hicolor"
fi
for page in kestrune kestrune-render kestrune-snapshot; do
    install_file "$here/share/man/man1/$page.1" "$share/man/man1/$page.1" 0644
done
echo "Installed the manual pages:   $share/man/man1/kestrune*.1"

printf '%s\n' "${entries[@]}" > "$manifest.new"
mv -f "$manifest.new" "$manifest"
echo "Recorded what was installed in $manifest (uninstall.sh removes exactly that)."

case ":${PATH:-}:" in
    *":$bin:"*) ;;
    *) echo "Note: $bin is not on your PATH; add it to run kestrune, kestrune-render and kestrune-snapshot by name." ;;
esac
