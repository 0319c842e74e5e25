#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exit code non-zero on any failure.
#   ./test.sh          the whole suite
#   ./test.sh --tsan   also the concurrency tests under ThreadSanitizer (separate clang build)
#   ./test.sh --fuzz   also a bounded libFuzzer run of the state and registry readers over the
#                      checked-in corpus (separate clang build with AddressSanitizer)
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$KESTRUNE_ROOT"

tsan=0
fuzz=0
for argument in "$@"; do
    case "$argument" in
        --tsan) tsan=1 ;;
        --fuzz) fuzz=1 ;;
        *) echo "test.sh: unknown option $argument (known: --tsan, --fuzz)" >&2; exit 2 ;;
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
    cmake --build build/tsan --target kestrune_concurrency_tests
    (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -L concurrency)
fi

if [ "$fuzz" -eq 1 ]; then
    kestrune_configure build/fuzz RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DKESTRUNE_SANITIZER=fuzzer-no-link,address -DKESTRUNE_BUILD_FUZZERS=ON -DKESTRUNE_BUILD_TESTS=OFF
    cmake --build build/fuzz --target kestrune_fuzz_state kestrune_fuzz_registry
    for target in state registry; do
        # New inputs go to a scratch folder first in the list, so the checked-in corpus stays as it is.
        scratch="$(mktemp -d)"
        build/fuzz/fuzz/kestrune_fuzz_$target "$scratch" "fuzz/corpus/$target" -dict=fuzz/documents.dict -runs=20000 -seed=1 \
            -max_len=4096 -timeout=20 -rss_limit_mb=4096 -artifact_prefix=build/fuzz/ -print_final_stats=1
        rm -rf "$scratch"
    done
fi
