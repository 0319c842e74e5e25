#!/usr/bin/env bash
# Removes what install.sh installed for the current user, as recorded in
# ~/.local/share/kestrune/installed: its files and plug-in bundles, then the folders it created
# if nothing else has been put into them since. Your presets and settings (~/.config/Kestrune)
# stay.
set -euo pipefail
: "${HOME:?HOME is not set}"
home="${HOME%/}"
manifest="$home/.local/share/kestrune/installed"

if [ ! -f "$manifest" ]; then
    echo "Nothing to remove: no Kestrune installation is recorded in $manifest."
    exit 0
fi

entries=()
while IFS= read -r line; do
    [ -n "$line" ] && entries+=("$line")
done < "$manifest"
rm -f "$manifest"
echo "Removed $manifest"

# Newest first: contents go before the folders that hold them.
for ((i = ${#entries[@]} - 1; i >= 0; --i)); do
    kind="${entries[i]%% *}"
    path="$home/${entries[i]#* }"
    case "$kind" in
        file)
            if [ -e "$path" ] || [ -L "$path" ]; then
                rm -f "$path"
                echo "Removed $path"
            fi
            ;;
        tree)
            if [ -e "$path" ] || [ -L "$path" ]; then
                rm -rf "$path"
                echo "Removed $path"
            fi
            ;;
        dir)
            if [ -d "$path" ]; then
                if rmdir "$path" 2>/dev/null; then
                    echo "Removed the folder $path"
                else
                    echo "Kept the folder $path: it holds other files"
                fi
            fi
            ;;
        *)
            echo "uninstall.sh: skipped an unknown line of $manifest: ${entries[i]}" >&2
            ;;
    esac
done
echo "Kestrune is uninstalled."
