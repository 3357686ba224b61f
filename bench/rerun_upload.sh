#!/bin/sh
# Re-run benchmark, run by hand after a build:
#
#   bench/rerun_upload.sh BUILD_DIR [COUNT] [DELAY_MS]
#
# Writes COUNT distinct pictures (default 20000) that the upload rules select,
# dated an hour ago, and uploads them twice through the command line
# (BUILD_DIR/bin/zamtu-batch, a portable copy with its own database) into one
# stand-in (BUILD_DIR/bin/zamtu-server, reached as an HTTP proxy) that holds
# every answer DELAY_MS ms (default 30): the first run probes, sends and
# registers every picture; the second finds them all unchanged and registered
# and should send nothing but its login. Prints both wall times, their ratio,
# and what the stand-in saw of the second run.
set -eu

usage="usage: rerun_upload.sh BUILD_DIR [COUNT] [DELAY_MS]"
BUILD_DIR=$(cd "${1:?$usage}" && pwd)
COUNT=${2:-20000}
DELAY_MS=${3:-30}
case $COUNT in
    '' | *[!0-9]* | 0) echo "$usage (COUNT: a number above 0)" >&2; exit 2 ;;
esac
case $DELAY_MS in
    '' | *[!0-9]*) echo "$usage (DELAY_MS: a number)" >&2; exit 2 ;;
esac
SERVER="$BUILD_DIR/bin/zamtu-server"
TOOL="$BUILD_DIR/bin/zamtu-batch"
DRIVER="$BUILD_DIR/bench/upload_batch/upload_batch"
USER_NAME=bench
PASSWORD=bench-password

. "$(dirname "$0")/standin.sh"
bench_begin rerun_upload.sh "$SERVER" "$TOOL" "$DRIVER"

now() {
    date +%s.%N
}

# A portable copy of the tool: config.ini and data/ beside it.
make_portable_tool "$WORK/tool"

data="$WORK/server-data"
start_standin "$data" --delay-ms "$DELAY_MS"
export http_proxy="http://127.0.0.1:$PORT" no_proxy= NO_PROXY=

PICTURES="$WORK/pictures"
"$DRIVER" pictures "$PICTURES" "$COUNT" 0
# Long enough ago that the hashes of the first run are trusted by the second.
find "$PICTURES" -type f -name '*.png' -exec touch -d '1 hour ago' {} +
find "$PICTURES" -type f -name '*.png' -print0 | xargs -0 cat > /dev/null

printf '%s\n' "$PASSWORD" | "$WORK/tool/zamtu-batch" login "$USER_NAME" > /dev/null 2>&1 \
    || fail "login failed"

# One upload run; sets SECONDS_TAKEN and SUMMARY.
upload() {
    start=$(now)
    "$WORK/tool/zamtu-batch" upload "$PICTURES" > "$WORK/$1.out" 2> "$WORK/$1.err" || fail "$1 run failed: $(tail -n 3 "$WORK/$1.err")"
    end=$(now)
    SECONDS_TAKEN=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    SUMMARY=$(tail -n 1 "$WORK/$1.out")
}

echo "$COUNT pictures, every answer of the stand-in held $DELAY_MS ms"
upload first
FIRST=$SECONDS_TAKEN
echo "first run   $FIRST s   $SUMMARY"
registrations=$("$SERVER" --data "$data" list-registrations | wc -l)
upload second
SECOND=$SECONDS_TAKEN
echo "second run  $SECOND s   $SUMMARY"
after=$("$SERVER" --data "$data" list-registrations | wc -l)
registered=$(grep -c '^已登记	' "$WORK/second.out" || true)
echo "second run: $registered of $COUNT pictures 已登记; registrations at the stand-in $registrations before, $after after"
awk -v a="$FIRST" -v b="$SECOND" 'BEGIN { printf "ratio first/second: %.1f\n", a / b }'
[ "$registered" -eq "$COUNT" ] && [ "$after" -eq "$registrations" ] || exit 1
