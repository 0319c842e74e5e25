#!/usr/bin/env bash
# Builds the release packages (scripts/package.sh) and proves that they install and play on their
# own: lintian has no error (and every warning is explained in the README), the .deb installs with
# apt-get and removes without leaving a file behind, the installed plug-ins render the demo
# bit-identically to the build tree's, every installed binary links against the system alone,
# and the tarball's install.sh and uninstall.sh work in a fresh home folder and leave it as it
# was. Installs and removes the package on this machine (through sudo when not root).
# Exit code non-zero on any failure, with a message saying which check failed.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$KESTRUNE_ROOT"

fail() {
    echo >&2
    echo "check-package: FAILED: $*" >&2
    exit 1
}
step() { echo "== $*"; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_get() {
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"
}

scripts/package.sh || fail "scripts/package.sh could not build the packages"

build="$KESTRUNE_ROOT/build/package"
artefacts="$build/Kestrune_artefacts/Release"
version="$("$build/tools/kestrune-render" --version | sed -n 's/^kestrune-render //p')"
deb="dist/kestrune_${version}-1_amd64.deb"
tarball="dist/kestrune-${version}-linux-x86_64.tar.gz"
[ -f "$deb" ] || fail "no $deb"
[ -f "$tarball" ] || fail "no $tarball"
(cd dist && sha256sum --quiet -c SHA256SUMS) || fail "dist/SHA256SUMS does not match the files"

work="$(mktemp -d)"
cleanup() {
    if dpkg-query -W -f='${Status}' kestrune 2>/dev/null | grep -q "install ok installed"; then
        apt_get remove kestrune >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Renders run with a home folder of their own, so that nothing reads or writes the user's settings.
render_home="$work/render-home"
mkdir -p "$render_home"

step "Demo material and the build tree's renders"
demo="$work/demo"
mkdir -p "$demo"
"$build/tools/kestrune-demo" "$demo" >/dev/null || fail "kestrune-demo could not write the demo material"
# render_demo PROGRAM PLUGIN OUT: the demo of the README, through PLUGIN.
render_demo() {
    HOME="$render_home" "$1" --quiet --plugin "$2" \
        --midi "$demo/kestrune-demo-phrase.mid" \
        --sample1 "$demo/kestrune-demo-tone.wav" --sample2 "$demo/kestrune-demo-tone.wav" \
        --set 1level=0.55 --set 1release=1.2 --set 1filter=1 --set 1cutoff=5000 \
        --set 2tune=12 --set 2level=0.25 --set 2release=0.8 --set 2plfodepth=0.1 --set 2plforate=5 \
        --set playbackQuality=1 \
        -o "$3" >/dev/null
}
formats=(vst3 clap lv2)
declare -A built_plugin=([vst3]="$artefacts/VST3/Kestrune.vst3" [clap]="$artefacts/CLAP/Kestrune.clap"
                         [lv2]="$artefacts/LV2/Kestrune.lv2")
declare -A system_plugin=([vst3]=/usr/lib/vst3/Kestrune.vst3 [clap]=/usr/lib/clap/Kestrune.clap
                          [lv2]=/usr/lib/lv2/Kestrune.lv2)
declare -A user_plugin=([vst3]=.vst3/Kestrune.vst3 [clap]=.clap/Kestrune.clap [lv2]=.lv2/Kestrune.lv2)
for format in "${formats[@]}"; do
    render_demo "$build/tools/kestrune-render" "${built_plugin[$format]}" "$work/reference-$format.wav" \
        || fail "the build tree's kestrune-render could not render the demo through ${built_plugin[$format]}"
done

# same_render FORMAT FILE WHAT: FILE must equal the build tree's render of FORMAT.
same_render() {
    cmp -s "$work/reference-$1.wav" "$2" || fail "$3 renders the demo differently from the build tree ($1)"
    echo "$3: the demo is bit-identical to the build tree's render"
}

step "lintian $deb"
lintian_output="$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges')" || true
[ -z "$lintian_output" ] || echo "$lintian_output"
if grep -q '^E: ' <<<"$lintian_output"; then
    fail "lintian reports errors on $deb (lines starting E: above)"
fi
# Each remaining warning must be explained in the README's list.
for tag in $(sed -n 's/^W: [^ ]*: \([a-z0-9+.-]*\).*/\1/p' <<<"$lintian_output" | sort -u); do
    grep -qF "\`$tag\`" README.md || fail "lintian warns $tag, which the README's list of lintian warnings does not explain"
done
echo "lintian: no errors; every warning is listed in the README"

step "apt-get install ./$deb"
if dpkg-query -W -f='${Status}' kestrune 2>/dev/null | grep -q "install ok installed"; then
    apt_get remove kestrune >/dev/null || fail "could not remove the kestrune package installed before the check"
fi
# The package's paths, and which of them exist before (shared folders such as /usr/bin).
mapfile -t package_paths < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$' | sort -u)
declare -A existed_before
for path in "${package_paths[@]}"; do
    [ -e "$path" ] && existed_before[$path]=1
done
apt_get install --no-install-recommends "./$deb" >/dev/null || fail "apt-get install ./$deb failed"
dpkg-query -W -f='${Status}' kestrune | grep -q "install ok installed" || fail "kestrune is not installed after apt-get install"
for path in "${package_paths[@]}"; do
    [ -e "$path" ] || fail "$path is missing after installing the package"
done
echo "Installed: $(dpkg-query -W -f='${Package} ${Version}' kestrune), ${#package_paths[@]} paths"

for program in kestrune-render kestrune-snapshot; do
    reported="$(/usr/bin/$program --version)"
    [ "$reported" = "$program $version" ] || fail "/usr/bin/$program --version says \"$reported\", not \"$program $version\""
done
echo "kestrune-render and kestrune-snapshot report version $version"

# ldd: every dependency of every installed binary found, each one a file of an installed package.
elf_count=0
declare -A owned
for path in "${package_paths[@]}"; do
    [ -f "$path" ] && [ "$(head -c 4 "$path" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    elf_count=$((elf_count + 1))
    libraries="$(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd "$path")" || fail "ldd cannot read $path"
    if grep -q 'not found' <<<"$libraries"; then
        fail "$path needs libraries the system lacks:$(grep 'not found' <<<"$libraries")"
    fi
    for library in $(sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p' <<<"$libraries"); do
        [ -n "${owned[$library]:-}" ] && continue
        for candidate in "$library" "$(readlink -f "$library")" "${library#/usr}" "/usr$library"; do
            if dpkg -S "$candidate" >/dev/null 2>&1; then owned[$library]=1; break; fi
        done
        [ -n "${owned[$library]:-}" ] || fail "$path links $library, which no installed package provides"
    done
done
[ "$elf_count" -gt 0 ] || fail "found no binaries in the package"
echo "ldd: all $elf_count installed binaries resolve against the system's packages"

for format in "${formats[@]}"; do
    render_demo /usr/bin/kestrune-render "${system_plugin[$format]}" "$work/system-$format.wav" \
        || fail "/usr/bin/kestrune-render could not render the demo through ${system_plugin[$format]}"
    same_render "$format" "$work/system-$format.wav" "${system_plugin[$format]}"
done

step "apt-get remove kestrune"
apt_get remove kestrune >/dev/null || fail "apt-get remove kestrune failed"
if dpkg-query -W -f='${Status}' kestrune 2>/dev/null | grep -q "install ok installed"; then
    fail "kestrune is still installed after apt-get remove"
fi
for path in "${package_paths[@]}"; do
    if [ -z "${existed_before[$path]:-}" ] && { [ -e "$path" ] || [ -L "$path" ]; }; then
        fail "$path is left behind after apt-get remove"
    fi
done
echo "Removed: none of the package's ${#package_paths[@]} paths is left behind"

step "The tarball's install.sh and uninstall.sh in a fresh home folder"
unpacked="$work/unpacked"
mkdir -p "$unpacked"
tar -xzf "$tarball" -C "$unpacked"
package_dir="$unpacked/kestrune-$version-linux-x86_64"
fresh_home="$work/home"
mkdir -p "$fresh_home"
listing() { (cd "$fresh_home" && find . -printf '%y %m %p\n' | sort); }
listing > "$work/home-before.txt"
HOME="$fresh_home" "$package_dir/install.sh" || fail "the tarball's install.sh failed"
for installed in .vst3/Kestrune.vst3 .clap/Kestrune.clap .lv2/Kestrune.lv2 \
                 .local/bin/kestrune .local/bin/kestrune-render .local/bin/kestrune-snapshot; do
    [ -e "$fresh_home/$installed" ] || fail "the tarball's install.sh did not install ~/$installed"
done
if [ -f "$package_dir/share/applications/kestrune.desktop" ] && [ ! -f "$fresh_home/.local/share/applications/kestrune.desktop" ]; then
    fail "the tarball's install.sh did not install the menu entry"
fi
if [ -d "$package_dir/share/icons/hicolor" ] && [ ! -d "$fresh_home/.local/share/icons/hicolor" ]; then
    fail "the tarball's install.sh did not install the icons"
fi
for format in "${formats[@]}"; do
    render_demo "$fresh_home/.local/bin/kestrune-render" "$fresh_home/${user_plugin[$format]}" "$work/user-$format.wav" \
        || fail "the installed kestrune-render could not render the demo through ~/${user_plugin[$format]}"
    same_render "$format" "$work/user-$format.wav" "~/${user_plugin[$format]}"
done
HOME="$fresh_home" "$package_dir/uninstall.sh" || fail "the tarball's uninstall.sh failed"
listing > "$work/home-after.txt"
if ! diff -u "$work/home-before.txt" "$work/home-after.txt"; then
    fail "uninstall.sh left the home folder different from before install.sh (differences above)"
fi
echo "uninstall.sh left the home folder as it was"

echo
echo "check-package: all checks passed ($deb, $tarball)"
