#!/bin/sh
# Download re-run check, run by hand after a build:
#
#   bench/rerun_download.sh BUILD_DIR [COUNT]
#
# Puts COUNT distinct pictures (default 200, 40 to 160 KiB of random bytes
# each) into the bucket of a stand-in (BUILD_DIR/bin/zamtu-server, reached as
# an HTTP proxy, its requests logged) under one download number, then
# downloads the number three times into one folder through the command line
# (BUILD_DIR/bin/zamtu-batch, a portable copy with its own database): the
# first run fetches every picture; the second none, each row 本地已有; after
# one file is cut short and another edited in place, the third exactly those
# two. Prints each run's wall time, summary and the pictures the stand-in
# served; compares every file with its object. Exits 1 when any of it is not so.
set -eu

usage="usage: rerun_download.sh BUILD_DIR [COUNT]"
BUILD_DIR=$(cd "${1:?$usage}" && pwd)
COUNT=${2:-200}
case $COUNT in
    '' | *[!0-9]* | 0 | 1) echo "$usage (COUNT: a number above 1)" >&2; exit 2 ;;
esac
SERVER="$BUILD_DIR/bin/zamtu-server"
TOOL="$BUILD_DIR/bin/zamtu-batch"
NUMBER=R1
USER_NAME=bench
PASSWORD=bench-password

. "$(dirname "$0")/standin.sh"
bench_begin rerun_download.sh "$SERVER" "$TOOL"

# A portable copy of the tool: config.ini and data/ beside it.
make_portable_tool "$WORK/tool"
mkdir -p "$WORK/out"

# The pictures, straight into the bucket's folder, and the number listing them.
data="$WORK/server-data"
"$SERVER" --data "$data" add-account "$USER_NAME" "$PASSWORD" > /dev/null
: > "$WORK/rows.txt"
i=0
while [ "$i" -lt "$COUNT" ]; do
    head -c $((40960 + i * 977 % 122880)) /dev/urandom > "$WORK/picture"
    key=$(md5sum < "$WORK/picture" | cut -c1-32)
    mv "$WORK/picture" "$data/objects/$key"
    printf '分类%d\t菜%d\t%s\n' $((i % 4)) "$i" "$key" >> "$WORK/rows.txt"
    i=$((i + 1))
done
"$SERVER" --data "$data" create-number "$NUMBER" "$WORK/rows.txt"

log="$WORK/requests.log"
"$SERVER" --data "$data" --port 0 --port-file "$data.port" --empty --request-log "$log" serve > "$data.log" 2>&1 &
SERVER_PID=$!
tries=0
while [ ! -s "$data.port" ]; do
    kill -0 "$SERVER_PID" 2>/dev/null || fail "zamtu-server did not start: $(cat "$data.log")"
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || fail "zamtu-server wrote no port within 30 s"
    sleep 0.1
done
export http_proxy="http://127.0.0.1:$(cat "$data.port")" no_proxy= NO_PROXY=

printf '%s\n' "$PASSWORD" | "$WORK/tool/zamtu-batch" login "$USER_NAME" > /dev/null 2>&1 \
    || fail "login failed"

# Pictures the picture host served so far.
served() {
    grep -c '^GET img\.zamtu\.test /[0-9a-f]\{32\} 200$' "$log" || true
}

# One download run: prints its time, summary and the pictures it fetched,
# and fails unless it fetched $2 and its result lines hold $3 "本地已有".
download() {
    before=$(served)
    start=$(date +%s.%N)
    "$WORK/tool/zamtu-batch" download "$NUMBER" "$WORK/out" > "$WORK/$1.out" 2> "$WORK/$1.err" \
        || fail "$1 run failed: $(tail -n 3 "$WORK/$1.err")"
    end=$(date +%s.%N)
    fetched=$(($(served) - before))
    local_copies=$(grep -c '^本地已有	' "$WORK/$1.out" || true)
    printf '%-7s %6.2f s  fetched %4d  %s\n' "$1" "$(echo "$end - $start" | bc)" "$fetched" \
        "$(tail -n 1 "$WORK/$1.out")"
    [ "$fetched" -eq "$2" ] || fail "$1 run fetched $fetched pictures, not $2"
    [ "$local_copies" -eq "$3" ] || fail "$1 run: $local_copies rows 本地已有, not $3"
    # Every file byte for byte its object.
    while IFS='	' read -r category name key; do
        cmp -s "$WORK/out/$category/$name.jpg" "$data/objects/$key" || fail "$1 run: $category/$name.jpg differs"
    done < "$WORK/rows.txt"
}

echo "$COUNT pictures"
download first "$COUNT" 0
download second 0 "$COUNT"
truncate -s 1000 "$WORK/out/分类1/菜1.jpg"
printf 'edited' | dd of="$WORK/out/分类2/菜2.jpg" bs=1 seek=2000 conv=notrunc 2> /dev/null
download third 2 $((COUNT - 2))
grep -q '^下载成功	分类1/菜1$' "$WORK/third.out" && grep -q '^下载成功	分类2/菜2$' "$WORK/third.out" \
    || fail "third run: the cut and the edited picture are not the ones fetched"
echo "ok: the second run fetched nothing, the third only the two pictures changed"
