#!/bin/sh
# Batch download benchmark, run by hand after a build:
#
#   bench/download_batch.sh BUILD_DIR [COUNT] [SIZE_BYTES] [http|https] [ROUNDS]
#
# Starts the stand-in site and picture host, then fetches the same COUNT
# pictures (default 500 of 2 MiB) three ways, side by side:
#   curl, 6 at a time     (as many connections as the program opens per host)
#   curl, 50 at a time    (curl's own default)
#   the download page     (download_batch)
# and prints each run's wall time and peak memory (GNU time's maximum RSS).
# The files go to a fresh folder under TMPDIR (default /tmp); TMPDIR=/dev/shm
# keeps the disk out of the figures. With https the pictures come from
# https://img.zamtu.test through a proxy tunnel (CONNECT) that the stand-in
# ends itself with the test certificate (tests/support/certs/server.pem);
# curl and the page trust the test CA (the page only then: see PAGE_CA).
# With ROUNDS (default 1) the three runs are repeated, and the summary gives
# each one's median and the page's median against curl's 6 at a time.
set -eu

usage="usage: download_batch.sh BUILD_DIR [COUNT] [SIZE_BYTES] [http|https] [ROUNDS]"
BUILD_DIR=$(cd "${1:?$usage}" && pwd)
COUNT=${2:-500}
SIZE=${3:-2097152}
MODE=${4:-http}
ROUNDS=${5:-1}
case $MODE in
    http | https) ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
case $ROUNDS in
    '' | *[!0-9]* | 0) echo "$usage (ROUNDS: a number above 0)" >&2; exit 2 ;;
esac
BIN="$BUILD_DIR/bench/download_batch"
CERTS="$(cd "$(dirname "$0")/../tests/support/certs" && pwd)"
WORK=$(mktemp -d -p "${TMPDIR:-/tmp}")
SERVER_PID=

cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/standin.sh"
BENCH_NAME=download_batch.sh
bench_own_home

if [ "$MODE" = https ]; then
    "$BIN/download_batch_server" "$COUNT" "$SIZE" "$CERTS/server.pem" "$CERTS/server.key" > "$WORK/server.out" &
    SCHEME=https
    DRIVER="$BIN/download_batch_https"
    # Only here does the page trust the test CA: a CA file costs every start
    # the reading of the system's own certificates, which plain HTTP never uses.
    PAGE_CA="$CERTS/ca.pem"
else
    "$BIN/download_batch_server" "$COUNT" "$SIZE" > "$WORK/server.out" &
    SCHEME=http
    DRIVER="$BIN/download_batch"
    PAGE_CA=
fi
SERVER_PID=$!
tries=0
while ! grep -q '^PORT ' "$WORK/server.out" 2>/dev/null; do
    kill -0 "$SERVER_PID" 2>/dev/null || fail "download_batch_server did not start"
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || fail "download_batch_server wrote no port within 30 s"
    sleep 0.1
done
PORT=$(sed -n 's/^PORT //p' "$WORK/server.out")
SITE="http://127.0.0.1:$PORT"

# The number's picture keys and the paths the page gives them.
curl -s "$SITE/index.php?m=api&f=download&no=B1" | tr '&' '\n' > "$WORK/number.txt"
i=0
: > "$WORK/curl.cfg"
while [ "$i" -lt "$COUNT" ]; do
    category=$(sed -n "s/^category$i=//p" "$WORK/number.txt")
    name=$(sed -n "s/^name$i=//p" "$WORK/number.txt")
    key=$(sed -n "s/^md5$i=//p" "$WORK/number.txt")
    printf 'url = "%s://img.zamtu.test/%s"\noutput = "%s/%s.jpg"\n' "$SCHEME" "$key" "$category" "$name" >> "$WORK/curl.cfg"
    i=$((i + 1))
done

# TLS handshakes the stand-in made so far, and those since $1 as a note.
tunnels() {
    grep -c '^TUNNEL' "$WORK/server.out" || true
}
handshakes() {
    [ "$MODE" = https ] && printf '  TLS handshakes %d' $(($(tunnels) - $1))
    true
}

run_curl() {
    parallel=$1
    out="$WORK/curl$parallel"
    mkdir -p "$out"
    tunnels_before=$(tunnels)
    sync # each run starts without the previous run's writes still going to disk
    start=$(date +%s.%N)
    (cd "$out" && /usr/bin/time -f "%M" -o "$WORK/curl$parallel.rss" \
        curl -s --no-progress-meter -f --create-dirs --parallel --parallel-max "$parallel" \
            --cacert "$CERTS/ca.pem" -x "$SITE" -e "http://www.zamtu.test/index.php" -K "$WORK/curl.cfg")
    end=$(date +%s.%N)
    files=$(find "$out" -name '*.jpg' -size "${SIZE}c" | wc -l)
    seconds=$(echo "$end - $start" | bc)
    printf '%-22s time %6.2f s  peak RSS %7d KiB  files %d%s\n' "curl --parallel-max $parallel" \
        "$seconds" "$(cat "$WORK/curl$parallel.rss")" "$files" "$(handshakes "$tunnels_before")"
    eval "CURL${parallel}_ALL=\"\$CURL${parallel}_ALL $seconds\""
    [ "$parallel" = 6 ] || rm -rf "$out"
}

run_page() {
    out="$WORK/page"
    mkdir -p "$out"
    tunnels_before=$(tunnels)
    sync
    start=$(date +%s.%N)
    http_proxy="$SITE" https_proxy="$SITE" no_proxy= NO_PROXY= BENCH_CA_FILE="$PAGE_CA" \
        QT_QPA_PLATFORM=offscreen /usr/bin/time -f "%M" -o "$WORK/page.rss" \
        "$DRIVER" "$SITE" "$out" B1 "$COUNT" > "$WORK/page.out" 2>/dev/null
    end=$(date +%s.%N)
    files=$(find "$out" -name '*.jpg' -size "${SIZE}c" | wc -l)
    seconds=$(echo "$end - $start" | bc)
    PAGE_ALL="$PAGE_ALL $seconds"
    printf '%-22s time %6.2f s  peak RSS %7d KiB  files %d%s  (%s)\n' "download page" \
        "$seconds" "$(cat "$WORK/page.rss")" "$files" "$(handshakes "$tunnels_before")" "$(cat "$WORK/page.out")"
    rm -f "$out/B1.xls"
    if diff -r -q "$WORK/curl6" "$out" > /dev/null; then
        echo "download page files are identical to curl's"
    else
        echo "download page files DIFFER from curl's"
    fi
    rm -rf "$out" "$WORK/curl6"
}

# The middle one of the numbers given (the upper one of an even count).
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int(NR / 2) + 1] }'
}

echo "$COUNT pictures of $SIZE bytes over $MODE"
CURL6_ALL= CURL50_ALL= PAGE_ALL=
round=1
while [ "$round" -le "$ROUNDS" ]; do
    [ "$ROUNDS" -eq 1 ] || echo "round $round of $ROUNDS"
    run_curl 6
    run_curl 50
    run_page
    round=$((round + 1))
done
# The lists are split into their numbers on purpose.
# shellcheck disable=SC2086
{
    curl6=$(median $CURL6_ALL) curl50=$(median $CURL50_ALL) page=$(median $PAGE_ALL)
}
printf 'medians of %d: curl 6 at a time %.2f s, curl 50 at a time %.2f s, download page %.2f s; page/curl 6 = %.2f\n' \
    "$ROUNDS" "$curl6" "$curl50" "$page" "$(echo "$page / $curl6" | bc -l)"
