#!/usr/bin/env bash
# The hardened build, sourced by scripts/clazy.sh, sanitize.sh and fuzz.sh:
# one Clang build folder, build-asan/ (HARDENED_BUILD_DIR), that serves all
# three, so that CI compiles the project once more, not three times:
#   ZAMTU_CLAZY     clazy's checks on the project's own sources
#   ZAMTU_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer on every target
#   ZAMTU_FUZZ      libFuzzer's coverage on every target and the fuzz_* programs
# ZAMTU_WERROR=1 makes every warning, clazy's included, an error. Builds the
# targets named in HARDENED_TARGETS (default: all).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HARDENED_BUILD_DIR="${HARDENED_BUILD_DIR:-$ROOT/build-asan}"

ZAMTU_SETUP_PACKAGES_ONLY=1 source "$ROOT/scripts/setup.sh"

WARNINGS_AS_ERRORS=OFF
if [[ "${ZAMTU_WERROR:-0}" == 1 ]]; then
    WARNINGS_AS_ERRORS=ON
fi
cmake -S "$ROOT" -B "$HARDENED_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DZAMTU_CLAZY=ON -DZAMTU_SANITIZE=ON -DZAMTU_FUZZ=ON -DZAMTU_WARNINGS_AS_ERRORS="$WARNINGS_AS_ERRORS" >/dev/null
cmake --build "$HARDENED_BUILD_DIR" --parallel "$(nproc)" ${HARDENED_TARGETS:+--target $HARDENED_TARGETS}
