#!/bin/bash
# Watch benchmark, run by hand after a build:
#
#   bench/watch_upload.sh BUILD_DIR [WATCHED] [NEW] [IDLE_SECONDS]
#
# Writes WATCHED distinct pictures (default 20000) that the upload rules
# select, dated an hour ago, uploads them once through the command line
# (BUILD_DIR/bin/zamtu-batch, a portable copy with its own database, into the
# stand-in BUILD_DIR/bin/zamtu-server reached as an HTTP proxy), then starts
# `zamtu-batch upload --watch` over the folder and measures:
#   - its CPU time over IDLE_SECONDS (default 60) with nothing changing;
#   - for NEW pictures (default 100) moved into the folder one by one, the
#     time from the moment each has settled (moved in + the 2 s settle time)
#     to its result line 上传成功: median and worst;
#   - that Ctrl+C ends it with exit code 0.
set -euo pipefail

usage="usage: watch_upload.sh BUILD_DIR [WATCHED] [NEW] [IDLE_SECONDS]"
BUILD_DIR=$(cd "${1:?$usage}" && pwd)
WATCHED=${2:-20000}
NEW=${3:-100}
IDLE_SECONDS=${4:-60}
SETTLE_SECONDS=2 # WATCH_SETTLE_MS
SERVER="$BUILD_DIR/bin/zamtu-server"
TOOL="$BUILD_DIR/bin/zamtu-batch"
DRIVER="$BUILD_DIR/bench/upload_batch/upload_batch"
USER_NAME=bench
PASSWORD=bench-password

. "$(dirname "$0")/standin.sh"
bench_begin watch_upload.sh "$SERVER" "$TOOL" "$DRIVER"

now() {
    date +%s.%N
}

# CPU time of a process so far (user + system), in seconds.
cpu_of() {
    awk -v tck="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / tck }' "/proc/$1/stat"
}

make_portable_tool "$WORK/tool"

data="$WORK/server-data"
start_standin "$data"
export http_proxy="http://127.0.0.1:$PORT" no_proxy= NO_PROXY=

PICTURES="$WORK/pictures"
"$DRIVER" pictures "$PICTURES" "$WATCHED" 0
find "$PICTURES" -type f -name '*.png' -exec touch -d '1 hour ago' {} +
# The new pictures are made beside the folder and moved in, whole, one by one.
"$DRIVER" pictures "$WORK/new" "$((WATCHED + NEW))" 0
find "$WORK/new" -type f -name '*.png' | sort | head -n "$WATCHED" | xargs rm -f
printf '%s\n' "$PASSWORD" | "$WORK/tool/zamtu-batch" login "$USER_NAME" > /dev/null 2>&1 || fail "login failed"

echo "uploading $WATCHED pictures once, to have them registered ..."
start=$(now)
"$WORK/tool/zamtu-batch" upload "$PICTURES" > "$WORK/first.out" 2> "$WORK/first.err" || fail "first run failed"
echo "  $(tail -n 1 "$WORK/first.out") (wall $(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }') s)"

"$WORK/tool/zamtu-batch" upload --watch "$PICTURES" > "$WORK/watch.out" 2> "$WORK/watch.err" &
WATCH_PID=$!
start=$(now)
until grep -q '^正在监视\|已完成' "$WORK/watch.err" 2>/dev/null && [ "$(grep -c '^已登记	' "$WORK/watch.out")" -ge "$WATCHED" ]; do
    kill -0 "$WATCH_PID" 2>/dev/null || fail "the watch ended: $(tail -n 3 "$WORK/watch.err")"
    sleep 0.2
done
echo "watching $WATCHED registered pictures (walk and first look: $(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }') s)"
sleep 3 # the first look at the tree is over
before=$(cpu_of "$WATCH_PID")
sleep "$IDLE_SECONDS"
after=$(cpu_of "$WATCH_PID")
awk -v a="$before" -v b="$after" -v s="$IDLE_SECONDS" \
    'BEGIN { printf "idle: %.3f s of CPU in %d s (%.2f %% of one core)\n", b - a, s, (b - a) * 100 / s }'

: > "$WORK/latencies"
for picture in "$WORK"/new/*.png; do
    name=${picture##*/}
    mv "$picture" "$PICTURES/$name"
    moved=$(now)
    until grep -q "^上传成功	.*/$name\$" "$WORK/watch.out"; do
        kill -0 "$WATCH_PID" 2>/dev/null || fail "the watch ended: $(tail -n 3 "$WORK/watch.err")"
        sleep 0.02
    done
    awk -v a="$moved" -v b="$(now)" -v s="$SETTLE_SECONDS" 'BEGIN { printf "%.3f\n", b - a - s }' >> "$WORK/latencies"
done
sort -g "$WORK/latencies" | awk '{ v[NR] = $1 } END {
    printf "settled to registered over %d pictures: median %.0f ms, worst %.0f ms\n", NR, v[int((NR + 1) / 2)] * 1000, v[NR] * 1000 }'

kill -INT "$WATCH_PID"
rc=0
wait "$WATCH_PID" || rc=$?
WATCH_PID=
echo "Ctrl+C: exit code $rc; $(tail -n 1 "$WORK/watch.out")"
[ "$rc" -eq 0 ] || exit 1
