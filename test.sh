#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exit code non-zero on any failure.
#   ./test.sh          the whole suite
#   ./test.sh --tsan   also the concurrency tests under ThreadSanitizer (separate clang build)
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$KESTRUNE_ROOT"

tsan=0
for argument in "$@"; do
    case "$argument" in
        --tsan) tsan=1 ;;
        *) echo "test.sh: unknown option $argument (known: --tsan)" >&2; exit 2 ;;
    esac
done

kestrune_install_dependencies
kestrune_compiler_cache

kestrune_configure build/dev Debug -DKESTRUNE_BUILD_TESTS=ON
cmake --build build/dev
(cd build/dev && xvfb-run -a ctest --output-on-failure --timeout 600)

if [ "$tsan" -eq 1 ]; then
    kestrune_configure build/tsan RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DKESTRUNE_SANITIZER=thread -DKESTRUNE_BUILD_TESTS=ON
    cmake --build build/tsan
    (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -L concurrency)
fi
