#!/bin/bash
# A watch left running under a site whose logins lapse, run by hand after a
# build:
#
#   bench/watch_lapsing_login.sh BUILD_DIR [LAPSES] [PER_LAPSE] [TOKEN_SECONDS]
#
# Starts the stand-in (BUILD_DIR/bin/zamtu-server) with tokens that are taken
# for TOKEN_SECONDS (default 20) and `zamtu-batch upload --watch` (a portable
# copy with its own database) over an empty folder. LAPSES times (default 3)
# it waits until the watch's token has lapsed, then moves PER_LAPSE new
# pictures (default 10) into the folder and waits for their result lines.
# Reports the logins the stand-in saw (one at the start and one renewal per
# lapse are expected), the pictures registered and any that failed, and the
# exit code after Ctrl+C.
set -euo pipefail

usage="usage: watch_lapsing_login.sh BUILD_DIR [LAPSES] [PER_LAPSE] [TOKEN_SECONDS]"
BUILD_DIR=$(cd "${1:?$usage}" && pwd)
LAPSES=${2:-3}
PER_LAPSE=${3:-10}
TOKEN_SECONDS=${4:-20}
SERVER="$BUILD_DIR/bin/zamtu-server"
TOOL="$BUILD_DIR/bin/zamtu-batch"
DRIVER="$BUILD_DIR/bench/upload_batch/upload_batch"
USER_NAME=bench
PASSWORD=bench-password

. "$(dirname "$0")/standin.sh"
bench_begin watch_lapsing_login.sh "$SERVER" "$TOOL" "$DRIVER"

make_portable_tool "$WORK/tool"
data="$WORK/server-data"
start_standin "$data" --token-seconds "$TOKEN_SECONDS" --request-log "$WORK/requests.log"
export http_proxy="http://127.0.0.1:$PORT" no_proxy= NO_PROXY=

logins() {
    grep -c 'f=login' "$WORK/requests.log" || true
}

mkdir -p "$WORK/watched"
"$DRIVER" pictures "$WORK/new" "$((LAPSES * PER_LAPSE))" 0
printf '%s\n' "$PASSWORD" | "$WORK/tool/zamtu-batch" login "$USER_NAME" > /dev/null 2>&1 || fail "login failed"
before=$(logins)

"$WORK/tool/zamtu-batch" upload --watch "$WORK/watched" > "$WORK/watch.out" 2> "$WORK/watch.err" &
WATCH_PID=$!
started=$SECONDS
mapfile -t pictures < <(find "$WORK/new" -type f -name '*.png' | sort)
for ((lapse = 1; lapse <= LAPSES; lapse++)); do
    # Past the token's life, counted from the watch's start or its last renewal.
    sleep $((TOKEN_SECONDS + 2))
    for ((i = (lapse - 1) * PER_LAPSE; i < lapse * PER_LAPSE; i++)); do
        mv "${pictures[$i]}" "$WORK/watched/"
    done
    expected=$((lapse * PER_LAPSE))
    until [ "$(grep -c '^上传成功	\|失败	' "$WORK/watch.out")" -ge "$expected" ]; do
        kill -0 "$WATCH_PID" 2>/dev/null || fail "the watch ended: $(tail -n 3 "$WORK/watch.err")"
        [ $((SECONDS - started)) -lt $((LAPSES * (TOKEN_SECONDS + 60))) ] || fail "no result lines: $(tail -n 3 "$WORK/watch.err")"
        sleep 0.2
    done
    echo "lapse $lapse: $(grep -c '^上传成功	' "$WORK/watch.out") registered, logins so far $(($(logins) - before))"
done

kill -INT "$WATCH_PID"
rc=0
wait "$WATCH_PID" || rc=$?
WATCH_PID=
echo "logins by the watch: $(($(logins) - before)) (expected $((1 + LAPSES)): its start and one renewal per lapse)"
echo "registered $(grep -c '^上传成功	' "$WORK/watch.out") of $((LAPSES * PER_LAPSE)); failed $(grep -c '失败	' "$WORK/watch.out" || true)"
echo "renewals told: $(grep -c '登录已过期，已自动重新登录' "$WORK/watch.err" || true); exit code after Ctrl+C: $rc"
