#!/usr/bin/env bash
# Builds the libFuzzer programs (tests/fuzz/) with Clang into build-fuzz/
# (FUZZ_BUILD_DIR) and runs each for FUZZ_SECONDS (default 60) from its seed
# corpus; extra arguments go to every fuzzer (-runs=N, -jobs=2, ...). New
# inputs collect in build-fuzz/tests/fuzz/work/<target>/, never in the source
# tree. An input that fails lands in build-fuzz/tests/fuzz/findings/<target>/
# and the script fails: copy it into tests/fuzz/corpus/<target>/ once fixed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_PER_TARGET="${FUZZ_SECONDS:-60}"

if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""
    [[ $(id -u) -eq 0 ]] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DZAMTU_FUZZ=ON >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target fuzzers

failed=0
for corpus in "$ROOT"/tests/fuzz/corpus/*/; do
    target="$(basename "$corpus")"
    work="$BUILD_DIR/tests/fuzz/work/$target"
    findings="$BUILD_DIR/tests/fuzz/findings/$target"
    mkdir -p "$work" "$findings"
    echo "== $target (${SECONDS_PER_TARGET} s)"
    if ! "$BUILD_DIR/tests/fuzz/$target" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$@" "$work" "$corpus"; then
        echo "$target failed: see $findings"
        failed=1
    fi
done
exit "$failed"
