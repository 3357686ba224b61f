#!/bin/sh
# Bandwidth limit benchmark, run by hand after a build:
#
#   bench/limit_rate.sh BUILD_DIR [MIB] [RATE] [option|schedule]
#
# Uploads one picture of MIB MiB (default 30) through the command line
# (BUILD_DIR/bin/zamtu-batch, a portable copy) into a fresh stand-in
# (BUILD_DIR/bin/zamtu-server, reached as an HTTP proxy) under
# --limit-rate RATE:RATE (default 1M, as the option reads it), then downloads
# it again through a download number under the same limit. With "schedule"
# the limit comes from a timetable instead, config.ini's
# [Network] schedule=00:00,RATE:RATE (every day, all day). Prints each wall
# time beside the time the limit allows (the picture's bytes at RATE) and
# their deviation, and checks the stored and the downloaded bytes. The
# member's own settings (state.ini) play no part: the tool's configuration
# folder is one of the script's.
set -eu

usage="usage: limit_rate.sh BUILD_DIR [MIB] [RATE] [option|schedule]"
BUILD_DIR=$(cd "${1:?$usage}" && pwd)
MIB=${2:-30}
RATE=${3:-1M}
HOW=${4:-option}
case $HOW in
    option | schedule) ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
case $MIB in
    '' | *[!0-9]* | 0) echo "$usage (MIB: a number above 0)" >&2; exit 2 ;;
esac
case $RATE in
    *[0-9]K | *[0-9]k) RATE_BYTES=$(( ${RATE%?} * 1024 )) ;;
    *[0-9]M | *[0-9]m) RATE_BYTES=$(( ${RATE%?} * 1024 * 1024 )) ;;
    *[!0-9]* | '' | 0) echo "$usage (RATE: whole bytes a second, K or M after it)" >&2; exit 2 ;;
    *) RATE_BYTES=$RATE ;;
esac
SERVER="$BUILD_DIR/bin/zamtu-server"
TOOL="$BUILD_DIR/bin/zamtu-batch"
DRIVER="$BUILD_DIR/bench/upload_batch/upload_batch"
USER_NAME=bench
PASSWORD=bench-password
NUMBER=B20260001

fail() {
    echo "limit_rate.sh: $*" >&2
    exit 1
}

[ -x "$SERVER" ] || fail "$SERVER is missing: build first (cmake --build $BUILD_DIR)"
[ -x "$TOOL" ] || fail "$TOOL is missing: build first (cmake --build $BUILD_DIR)"
[ -x "$DRIVER" ] || fail "$DRIVER is missing: build first (cmake --build $BUILD_DIR --target upload_batch)"

WORK=$(mktemp -d)
SERVER_PID=
cleanup() {
    if [ -n "$SERVER_PID" ]; then
        kill "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now() {
    date +%s.%N
}

. "$(dirname "$0")/standin.sh"
bench_own_home
make_portable_tool "$WORK/tool"
export XDG_CONFIG_HOME="$WORK/config"
LIMIT_ARGS="--limit-rate $RATE:$RATE"
if [ "$HOW" = schedule ]; then
    printf '\n[Network]\nschedule=00:00,%s:%s\n' "$RATE" "$RATE" >> "$WORK/tool/config.ini"
    LIMIT_ARGS=
fi

data="$WORK/server-data"
start_standin "$data"
export http_proxy="http://127.0.0.1:$PORT" no_proxy= NO_PROXY=

PICTURES="$WORK/pictures"
"$DRIVER" pictures "$PICTURES" 1 "$MIB"
picture=$(find "$PICTURES" -type f | head -n 1)
bytes=$(stat -c %s "$picture")
md5=$(md5sum "$picture" | cut -d' ' -f1)
printf '%s\n' "$PASSWORD" | "$WORK/tool/zamtu-batch" login "$USER_NAME" > /dev/null 2>&1 || fail "login failed"

# Prints the wall time of the tool's run with the given arguments.
timed() {
    name=$1
    shift
    start=$(now)
    # shellcheck disable=SC2086 # LIMIT_ARGS is the option and its value, or nothing
    "$WORK/tool/zamtu-batch" "$@" $LIMIT_ARGS > "$WORK/$name.out" 2> "$WORK/$name.err" \
        || fail "$name failed: $(tail -n 3 "$WORK/$name.out" "$WORK/$name.err")"
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

report() {
    awk -v name="$1" -v s="$2" -v bytes="$bytes" -v rate="$RATE_BYTES" 'BEGIN {
        expected = bytes / rate
        printf "%-9s %7.2f s   the limit allows %.2f s   deviation %+.1f %%\n", name, s, expected, (s / expected - 1) * 100
    }'
}

if [ "$HOW" = schedule ]; then
    echo "one picture of $bytes bytes, a timetable's 00:00,$RATE:$RATE ($RATE_BYTES bytes a second each way)"
else
    echo "one picture of $bytes bytes, --limit-rate $RATE:$RATE ($RATE_BYTES bytes a second each way)"
fi
UPLOAD=$(timed upload upload "$PICTURES")
[ "$(cmp "$picture" "$data/objects/$md5" && echo same)" = same ] || fail "the bucket holds other bytes"
report upload "$UPLOAD"
if [ "$HOW" = schedule ]; then
    grep -q '，按计划）' "$WORK/upload.err" || fail "the progress never named the timetable's limit"
fi

printf 'bench\t%s\t%s\n' "$(basename "${picture%.*}")" "$md5" > "$WORK/number.txt"
"$SERVER" --data "$data" create-number "$NUMBER" "$WORK/number.txt"
mkdir -p "$WORK/download"
DOWNLOAD=$(timed download download "$NUMBER" "$WORK/download")
downloaded=$(find "$WORK/download" -type f -name '*.jpg' | head -n 1)
[ -n "$downloaded" ] && cmp -s "$picture" "$downloaded" || fail "the download holds other bytes"
report download "$DOWNLOAD"
