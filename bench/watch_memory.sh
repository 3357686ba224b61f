#!/bin/bash
# Memory of a long watch, run by hand after a build:
#
#   bench/watch_memory.sh BUILD_DIR [BATCHES] [PER_BATCH]
#
# Starts `zamtu-batch upload --watch` (BUILD_DIR/bin/zamtu-batch, a portable
# copy with its own database, into the stand-in BUILD_DIR/bin/zamtu-server
# reached as an HTTP proxy) over an empty folder, then moves BATCHES batches
# (default 20) of PER_BATCH new pictures (default 1000) into it, one batch
# once the one before is uploaded, and prints the watch's resident memory
# (VmRSS) after each batch, and the ratio of the last to the first. Last it
# checks that `zamtu-batch history --upload` lists every picture.
set -euo pipefail

usage="usage: watch_memory.sh BUILD_DIR [BATCHES] [PER_BATCH]"
BUILD_DIR=$(cd "${1:?$usage}" && pwd)
BATCHES=${2:-20}
PER_BATCH=${3:-1000}
SERVER="$BUILD_DIR/bin/zamtu-server"
TOOL="$BUILD_DIR/bin/zamtu-batch"
DRIVER="$BUILD_DIR/bench/upload_batch/upload_batch"
USER_NAME=bench
PASSWORD=bench-password
TOTAL=$((BATCHES * PER_BATCH))

. "$(dirname "$0")/standin.sh"
bench_begin watch_memory.sh "$SERVER" "$TOOL" "$DRIVER"

rss_kib() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

make_portable_tool "$WORK/tool"

data="$WORK/server-data"
start_standin "$data"
export http_proxy="http://127.0.0.1:$PORT" no_proxy= NO_PROXY=

"$DRIVER" pictures "$WORK/all" "$TOTAL" 0
printf '%s\n' "$PASSWORD" | "$WORK/tool/zamtu-batch" login "$USER_NAME" > /dev/null 2>&1 || fail "login failed"

PICTURES="$WORK/pictures"
mkdir -p "$PICTURES"
"$WORK/tool/zamtu-batch" upload --watch "$PICTURES" > "$WORK/watch.out" 2> "$WORK/watch.err" &
WATCH_PID=$!
until grep -q '^正在监视\|已完成' "$WORK/watch.err" 2>/dev/null; do
    kill -0 "$WATCH_PID" 2>/dev/null || fail "the watch ended: $(tail -n 3 "$WORK/watch.err")"
    sleep 0.2
done
sleep 1
echo "watching, before any picture: VmRSS $(rss_kib "$WATCH_PID") KiB"

ls "$WORK/all" | sort > "$WORK/names"
first=
for batch in $(seq 1 "$BATCHES"); do
    sed -n "$(((batch - 1) * PER_BATCH + 1)),$((batch * PER_BATCH))p" "$WORK/names" | while read -r name; do
        mv "$WORK/all/$name" "$PICTURES/$name"
    done
    until [ "$(grep -c '^上传成功	' "$WORK/watch.out")" -ge $((batch * PER_BATCH)) ]; do
        kill -0 "$WATCH_PID" 2>/dev/null || fail "the watch ended: $(tail -n 3 "$WORK/watch.err")"
        sleep 0.5
    done
    sleep 2 # what the last pictures left behind settles
    rss=$(rss_kib "$WATCH_PID")
    [ -n "$first" ] || first=$rss
    echo "after batch $batch ($((batch * PER_BATCH)) pictures): VmRSS $rss KiB"
done
awk -v a="$first" -v b="$rss" 'BEGIN { printf "last / first batch: %.3f\n", b / a }'

kill -INT "$WATCH_PID"
rc=0
wait "$WATCH_PID" || rc=$?
WATCH_PID=
echo "Ctrl+C: exit code $rc; $(tail -n 1 "$WORK/watch.out")"
listed=$("$WORK/tool/zamtu-batch" history --upload | grep -c '	上传成功	' || true)
echo "history --upload: $listed of $TOTAL pictures 上传成功"
# The log file is in the per-user data folder, this run's own (bench_own_home).
logs="$XDG_DATA_HOME/zamtu-batch/logs"
echo "log files: $(ls "$logs" | tr '\n' ' ')($(du -sh "$logs" | cut -f1))"
[ "$rc" -eq 0 ] && [ "$listed" -eq "$TOTAL" ]
