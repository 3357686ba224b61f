#!/bin/sh
# Resumed download check, run by hand after a build:
#
#   bench/resume_download.sh BUILD_DIR [MIB] [CUT_PERCENT]
#
# Puts one picture of MIB MiB (default 90) of random bytes into the bucket of
# a stand-in (BUILD_DIR/bin/zamtu-server, reached as an HTTP proxy, its
# requests logged) that cuts its first answer for the picture after
# CUT_PERCENT % (default 80) of the bytes, as a connection dropped on the way
# would (--cut-after). Then the command line (a portable copy of
# BUILD_DIR/bin/zamtu-batch) downloads the number holding it: the cut try
# leaves its part file, and the run's next try asks only for the rest. Prints
# the stand-in's requests for the picture, the wall time and the bytes the
# picture host sent; exits 1 unless the file is the picture and it took
# exactly one whole request (cut) and one ranged request for the rest (206).
set -eu

usage="usage: resume_download.sh BUILD_DIR [MIB] [CUT_PERCENT]"
BUILD_DIR=$(cd "${1:?$usage}" && pwd)
MIB=${2:-90}
CUT_PERCENT=${3:-80}
case $MIB in
    '' | *[!0-9]* | 0 | 1) echo "$usage (MIB: a number above 1)" >&2; exit 2 ;;
esac
case $CUT_PERCENT in
    '' | *[!0-9]* | 0 | 100) echo "$usage (CUT_PERCENT: 1 to 99)" >&2; exit 2 ;;
esac
SERVER="$BUILD_DIR/bin/zamtu-server"
TOOL="$BUILD_DIR/bin/zamtu-batch"
NUMBER=C1
USER_NAME=bench
PASSWORD=bench-password

. "$(dirname "$0")/standin.sh"
bench_begin resume_download.sh "$SERVER" "$TOOL"

make_portable_tool "$WORK/tool"
mkdir -p "$WORK/out"

data="$WORK/server-data"
"$SERVER" --data "$data" add-account "$USER_NAME" "$PASSWORD" > /dev/null
head -c $((MIB * 1048576)) /dev/urandom > "$WORK/picture"
KEY=$(md5sum < "$WORK/picture" | cut -c1-32)
mv "$WORK/picture" "$data/objects/$KEY"
printf '分类\t大图\t%s\n' "$KEY" > "$WORK/rows.txt"
"$SERVER" --data "$data" create-number "$NUMBER" "$WORK/rows.txt"
CUT=$((MIB * 1048576 * CUT_PERCENT / 100))

log="$WORK/requests.log"
start_standin "$data" --request-log "$log" --cut-after "$CUT"
export http_proxy="http://127.0.0.1:$PORT" no_proxy= NO_PROXY=

printf '%s\n' "$PASSWORD" | "$WORK/tool/zamtu-batch" login "$USER_NAME" > /dev/null 2>&1 \
    || fail "login failed"

start=$(date +%s.%N)
"$WORK/tool/zamtu-batch" download "$NUMBER" "$WORK/out" > "$WORK/run.out" 2> "$WORK/run.err" \
    || fail "the download failed: $(tail -n 3 "$WORK/run.err")"
end=$(date +%s.%N)

echo "one picture of $MIB MiB, its first answer cut after $CUT bytes ($CUT_PERCENT %)"
echo "the stand-in's requests for it:"
grep " /$KEY" "$log" | sed 's/^/  /'
printf 'wall time %.2f s; %s\n' "$(echo "$end - $start" | bc)" "$(tail -n 1 "$WORK/run.out")"

cmp -s "$WORK/out/分类/大图.jpg" "$data/objects/$KEY" || fail "the file is not the picture"
requests=$(grep -c " /$KEY" "$log" || true)
whole=$(grep -c " /$KEY 200\$" "$log" || true)
ranged=$(grep " /$KEY 206 bytes=" "$log" || true)
[ "$requests" -eq 2 ] && [ "$whole" -eq 1 ] && [ -n "$ranged" ] \
    || fail "expected one whole request and one ranged request, got $requests requests"
from=$(printf '%s\n' "$ranged" | sed 's/.*bytes=\([0-9]*\)-$/\1/')
echo "ok: the file is the picture; the second request asked for bytes $from on" \
    "($(((MIB * 1048576 - from) / 1048576)) MiB of $MIB)"
[ -z "$(find "$WORK/out" -name '*.part')" ] || fail "a part file is left"
