#!/usr/bin/env bash
# Runs each libFuzzer program of tests/fuzz/ for FUZZ_SECONDS (default 30)
# from its seed corpus, in the hardened build (scripts/hardened.sh), as many
# at a time as there are processors; extra arguments go to every fuzzer
# (-runs=N, ...). New inputs collect in <build>/tests/fuzz/work/<target>/,
# never in the source tree. An input that fails lands in
# <build>/tests/fuzz/findings/<target>/ and the script fails: once the code is
# fixed, it goes into tests/fuzz/corpus/<target>/, where the ordinary suite
# runs it from then on.
set -euo pipefail
HARDENED_TARGETS=fuzzers
source "$(dirname "${BASH_SOURCE[0]}")/hardened.sh"
SECONDS_PER_TARGET="${FUZZ_SECONDS:-30}"
OUT="$HARDENED_BUILD_DIR/tests/fuzz"

fuzz() {
    local target="$1" corpus="$2"
    shift 2
    mkdir -p "$OUT/work/$target" "$OUT/findings/$target"
    "$OUT/$target" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
        -artifact_prefix="$OUT/findings/$target/" "$@" "$OUT/work/$target" "$corpus" >"$OUT/$target.log" 2>&1
}

targets=()
pids=()
for corpus in "$ROOT"/tests/fuzz/corpus/*/; do
    target="$(basename "$corpus")"
    while (($(jobs -rp | wc -l) >= $(nproc))); do
        wait -n || true
    done
    echo "== $target (${SECONDS_PER_TARGET} s)"
    fuzz "$target" "$corpus" "$@" &
    targets+=("$target")
    pids+=("$!")
done

failed=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
        echo "$target: $(grep -h '^Done ' "$OUT/$target.log")"
    else
        cat "$OUT/$target.log"
        echo "$target failed: see $OUT/findings/$target/"
        failed=1
    fi
done
exit "$failed"
