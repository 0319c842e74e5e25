#!/usr/bin/env bash
# Builds the release files a musician downloads, into dist/:
#   kestrune_<version>-1_amd64.deb            for Debian 12 and its derivatives
#   kestrune-<version>-linux-x86_64.tar.gz    for one user without root (install.sh, uninstall.sh)
#   kestrune-<version>-source.tar.gz          the corresponding source (the licence asks for it)
#   SHA256SUMS
# from one optimised build without the tests. The same commit gives the same bytes: every time
# stamp is the commit's, file lists are sorted, owners and build paths are left out.
#
#   scripts/package.sh [--build-dir DIR] [--out DIR] [--no-cache]
#     --build-dir DIR   build folder, relative to the source root (default build/package)
#     --out DIR         where the files go (default dist)
#     --no-cache        compile everything afresh (no ccache), as a reproducibility check wants
#   KESTRUNE_JOBS=N     parallel compile jobs (default 2)
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$KESTRUNE_ROOT"

build_dir=build/package
out_dir=dist
use_cache=1
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir="$2"; shift 2 ;;
        --out) out_dir="$2"; shift 2 ;;
        --no-cache) use_cache=0; shift ;;
        *) echo "package.sh: unknown option $1 (known: --build-dir DIR, --out DIR, --no-cache)" >&2; exit 2 ;;
    esac
done

fail() {
    echo "package.sh: $*" >&2
    exit 1
}

kestrune_install_dependencies
umask 022
export LC_ALL=C.UTF-8 TZ=UTC

# Every time stamp comes from the commit being packaged.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
fi
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "package.sh: note: the tree has uncommitted changes; the packages hold them but carry the time of $(git rev-parse --short HEAD)" >&2
fi

# Compiler cache: __DATE__ and __TIME__ (JUCE's Time::getCompilationDate) follow SOURCE_DATE_EPOCH,
# so ccache must not be sloppy about them or it would hand back objects of another date.
kestrune_compiler_cache
export CCACHE_SLOPPINESS=
[ "$use_cache" -eq 1 ] || export CCACHE_DISABLE=1

# Debian's hardening flags (stack protector, fortified functions, relro, bind-now), without debug
# information (the binaries are stripped anyway); build paths are mapped away (-ffile-prefix-map).
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
export DEB_CFLAGS_MAINT_STRIP="-g -O2" DEB_CXXFLAGS_MAINT_STRIP="-g -O2" DEB_CPPFLAGS_MAINT_STRIP="-Wdate-time"
# The commit's time also goes on every compile line: ninja then compiles again after a new commit,
# and ccache (which hashes the preprocessed text) hands back every unit but the one whose __DATE__
# changed. Without it, an incremental build would keep the previous commit's date.
cppflags="$(dpkg-buildflags --get CPPFLAGS) -DKESTRUNE_SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
cflags="$cppflags $(dpkg-buildflags --get CFLAGS)"
cxxflags="$cppflags $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

build="$KESTRUNE_ROOT/$build_dir"
echo "Building the release binaries in $build_dir"
kestrune_configure "$build_dir" Release -DKESTRUNE_BUILD_TESTS=OFF \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags"
nice -n 5 cmake --build "$build" -j "${KESTRUNE_JOBS:-2}"
# The application's icons come from a target of their own, built when the tree has it.
have_icons=0
if ninja -C "$build" -t targets all | grep -q '^kestrune_icons:'; then
    nice -n 5 cmake --build "$build" --target kestrune_icons
    have_icons=1
fi

artefacts="$build/Kestrune_artefacts/Release"
render="$build/tools/kestrune-render"
snapshot="$build/tools/kestrune-snapshot"
for built in "$artefacts/VST3/Kestrune.vst3" "$artefacts/CLAP/Kestrune.clap" "$artefacts/LV2/Kestrune.lv2" \
             "$artefacts/Standalone/kestrune" "$render" "$snapshot"; do
    [ -e "$built" ] || fail "the build did not make $built"
done

# The version is the one the build gave every program and plug-in (CMakeLists.txt's VERSION).
version="$("$render" --version | sed -n 's/^kestrune-render //p')"
[ -n "$version" ] || fail "kestrune-render --version gave no version"
debian_version="$version-1"
deb_name="kestrune_${debian_version}_amd64.deb"
tar_base="kestrune-$version-linux-x86_64"
source_base="kestrune-$version-source"
echo "Packaging Kestrune $version"

stage="$build/stage"
rm -rf "$stage"
mkdir -p "$stage"

# --- Pieces shared by both packages ------------------------------------------------------------

strip_module() { strip --remove-section=.comment --remove-section=.note --strip-unneeded "$1"; }
strip_program() { strip --remove-section=.comment --remove-section=.note "$1"; }

# copy_bundle SOURCE DESTINATION: a plug-in bundle with its shared objects stripped.
copy_bundle() {
    rm -rf "$2"
    mkdir -p "$(dirname "$2")"
    cp -R "$1" "$2"
    find "$2" -type d -exec chmod 0755 {} +
    find "$2" -type f -exec chmod 0644 {} +
    find "$2" -type f -name '*.so' | while read -r module; do strip_module "$module"; done
}

# place_plugins ROOT VST3_DIR CLAP_DIR LV2_DIR BIN_DIR SHARE_DIR: every format and program under ROOT.
place_plugins() {
    local root="$1"
    copy_bundle "$artefacts/VST3/Kestrune.vst3" "$root/$2/Kestrune.vst3"
    install -D -m 0644 "$artefacts/CLAP/Kestrune.clap" "$root/$3/Kestrune.clap"
    strip_module "$root/$3/Kestrune.clap"
    copy_bundle "$artefacts/LV2/Kestrune.lv2" "$root/$4/Kestrune.lv2"
    install -D -m 0755 "$artefacts/Standalone/kestrune" "$root/$5/kestrune"
    install -D -m 0755 "$render" "$root/$5/kestrune-render"
    install -D -m 0755 "$snapshot" "$root/$5/kestrune-snapshot"
    local program
    for program in kestrune kestrune-render kestrune-snapshot; do strip_program "$root/$5/$program"; done
    # The application's desktop entry and icons, where the tree has them.
    if [ -f plugin/standalone/kestrune.desktop ]; then
        install -D -m 0644 plugin/standalone/kestrune.desktop "$root/$6/applications/kestrune.desktop"
    fi
    if [ "$have_icons" -eq 1 ]; then
        mkdir -p "$root/$6/icons"
        cp -R "$build/icons/hicolor" "$root/$6/icons/"
        find "$root/$6/icons" -type d -exec chmod 0755 {} +
        find "$root/$6/icons" -type f -exec chmod 0644 {} +
    fi
}

# Manual pages: the two tools' pages come from their --help and --version; the application's is
# written by hand (packaging/kestrune.1). help2man dates them from SOURCE_DATE_EPOCH.
man="$stage/man"
mkdir -p "$man"
help2man --no-info --section 1 --source "Quenmoor Audio" \
    --name "play a MIDI file through the Kestrune instrument into a WAV file" \
    --output "$man/kestrune-render.1" "$render"
help2man --no-info --section 1 --source "Quenmoor Audio" \
    --name "draw the Kestrune editor into a PNG picture" \
    --output "$man/kestrune-snapshot.1" "$snapshot"
sed "s/@VERSION@/$version/g" packaging/kestrune.1 > "$man/kestrune.1"
for help_of in "$render" "$snapshot" "$artefacts/Standalone/kestrune"; do
    page="$man/$(basename "$help_of").1"
    for option in $("$help_of" --help | grep -oE '^  (-o|--[a-z0-9-]+)' | sort -u); do
        grep -qF -- "$(printf '%s' "$option" | sed 's/-/\\-/g')" "$page" || grep -qF -- "$option" "$page" \
            || fail "the manual page of $(basename "$help_of") lacks $option"
    done
done

# Deterministic gzip: no name, no time stamp.
gzip_into() { gzip -9nc "$1" > "$2"; }

# --- The Debian package ------------------------------------------------------------------------

root="$stage/deb"
place_plugins "$root" usr/lib/vst3 usr/lib/clap usr/lib/lv2 usr/bin usr/share
mkdir -p "$root/usr/share/man/man1" "$root/usr/share/doc/kestrune"
for page in kestrune kestrune-render kestrune-snapshot; do
    gzip_into "$man/$page.1" "$root/usr/share/man/man1/$page.1.gz"
done
install -m 0644 packaging/debian/copyright "$root/usr/share/doc/kestrune/copyright"
gzip_into packaging/debian/changelog "$root/usr/share/doc/kestrune/changelog.Debian.gz"
gzip_into packaging/changelog "$root/usr/share/doc/kestrune/changelog.gz"
head -1 packaging/debian/changelog | grep -qF "kestrune ($debian_version)" \
    || fail "packaging/debian/changelog does not start with version $debian_version"

# Dependencies from what the binaries link (dpkg-shlibdeps wants a debian/control to read). The X11
# libraries that JUCE opens at run time for every window, and libcurl, which it opens for the
# update check, are named in packaging/debian/control.
shlibs_work="$stage/shlibs"
mkdir -p "$shlibs_work/debian"
printf 'Source: kestrune\n\nPackage: kestrune\nArchitecture: amd64\n' > "$shlibs_work/debian/control"
mapfile -t elf_files < <(cd "$root" && find . -type f | sort | while read -r f; do
    if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then echo "$root/${f#./}"; fi
done)
depends="$(cd "$shlibs_work" && dpkg-shlibdeps -O "${elf_files[@]/#/-e}" 2> >(grep -v 'should already be installed in their package' >&2) \
    | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies"
built_using="$(dpkg-query -W -f='${source:Package} (= ${source:Version})' juce-modules-source)"

mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f | sort | xargs md5sum) > "$root/DEBIAN/md5sums"
installed_size="$(du -sk --apparent-size "$root/usr" | cut -f1)"
sed -e "s/@VERSION@/$debian_version/" -e "s/@DEPENDS@/$depends/" -e "s/@BUILT_USING@/$built_using/" \
    -e "s/@INSTALLED_SIZE@/$installed_size/" packaging/debian/control > "$root/DEBIAN/control"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

normalise_times() { find "$1" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +; }

mkdir -p "$out_dir"
out="$(cd "$out_dir" && pwd)"
rm -f "$out/$deb_name" "$out/$tar_base.tar.gz" "$out/$source_base.tar.gz" "$out/SHA256SUMS"
normalise_times "$root"
dpkg-deb --root-owner-group -Zgzip -z9 --build "$root" "$out/$deb_name" >/dev/null
echo "Made $out_dir/$deb_name"

# --- The tarball -------------------------------------------------------------------------------

tar_root="$stage/tar/$tar_base"
place_plugins "$tar_root" vst3 clap lv2 bin share
mkdir -p "$tar_root/share/man/man1"
for page in kestrune kestrune-render kestrune-snapshot; do
    install -m 0644 "$man/$page.1" "$tar_root/share/man/man1/$page.1"
done
install -m 0755 packaging/tarball/install.sh packaging/tarball/uninstall.sh "$tar_root/"
sed "s/@VERSION@/$version/g" packaging/tarball/README > "$tar_root/README"
install -m 0644 packaging/debian/copyright "$tar_root/COPYRIGHT"
install -m 0644 /usr/share/common-licenses/GPL-3 "$tar_root/COPYING"
chmod 0644 "$tar_root/README"
normalise_times "$stage/tar"
tar --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    -C "$stage/tar" -cf - "$tar_base" | gzip -9n > "$out/$tar_base.tar.gz"
echo "Made $out_dir/$tar_base.tar.gz"

# --- The corresponding source, and the sums ----------------------------------------------------

git archive --format=tar --prefix="$source_base/" HEAD | gzip -9n > "$out/$source_base.tar.gz"
echo "Made $out_dir/$source_base.tar.gz (the committed source of $(git rev-parse --short HEAD))"
(cd "$out" && sha256sum "$deb_name" "$tar_base.tar.gz" "$source_base.tar.gz" > SHA256SUMS)
echo "Made $out_dir/SHA256SUMS"
