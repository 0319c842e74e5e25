# Shared by install.sh, test.sh and the package scripts: dependencies from Debian, the compiler cache, configuring.

KESTRUNE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

KESTRUNE_PACKAGES=(
    g++ cmake ninja-build pkg-config ccache
    juce-modules-source dpf-source
    libflac-dev libvorbis-dev libogg-dev
    libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxtst-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    xvfb xauth
    fontconfig fonts-dejavu-core
    liblilv-dev lilv-utils jackd2 libjack-jackd2-dev
    dpkg-dev lintian help2man desktop-file-utils
)

# Installs whatever is missing; does nothing when everything is present.
kestrune_install_dependencies() {
    local missing=()
    local package
    for package in "${KESTRUNE_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The cache must hit from any clone location, so paths are made relative to the source root.
kestrune_compiler_cache() {
    export CCACHE_BASEDIR="$KESTRUNE_ROOT"
    export CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS=time_macros
}

# kestrune_configure <build dir> <build type> [cmake arguments...]
kestrune_configure() {
    local dir="$1" type="$2"
    shift 2
    cmake -S "$KESTRUNE_ROOT" -B "$KESTRUNE_ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
}
