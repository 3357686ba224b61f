#!/bin/sh
# Batch upload benchmark, run by hand after a build:
#
#   bench/upload_batch.sh BUILD_DIR [COUNT] [MIB] [http|https]
#
# Writes COUNT distinct pictures (default 1000) that the upload rules select,
# small ones, or each of MIB MiB when given, then uploads them two ways, each into a fresh stand-in
# (BUILD_DIR/bin/zamtu-server, reached as an HTTP proxy), side by side:
#   curl, 6 pictures at a time   per picture: probe, form upload, registration
#   the upload page              (upload_batch, the real page and its upload run)
# and prints each run's wall time, time per picture, peak memory (GNU time's
# maximum RSS; for curl that of its largest process), the stand-in's CPU
# time and, for the page, the longest stall of its event loop; with
# UPLOAD_BATCH_STALLS=MS also each stall over MS ms and what ran in it.
# After each run the stand-in's bucket and registrations are checked
# against the pictures' MD5s. With UPLOAD_BATCH_ROUNDS=N (default 1) the two
# runs alternate N times, each time into fresh stand-ins and a fresh database,
# and the summary gives the medians: single runs on a shared machine vary by a
# third and more. With https the probes and uploads go to
# https://img.zamtu.test and https://zamtu.oss.zamtu.test, through a proxy
# (BUILD_DIR/bench/tls_tunnel) that tunnels every CONNECT to the stand-in's
# HTTPS port, which answers with the test certificate
# (tests/support/certs/server.pem); curl and the page trust the test CA, and
# the TLS handshakes of each run (the tunnels opened) are counted. The site
# stays at http://www.zamtu.test.
set -eu

# Byte order for sort, comm and uniq, whatever the locale.
bytesort() {
    LC_ALL=C sort "$@"
}

usage="usage: upload_batch.sh BUILD_DIR [COUNT] [MIB] [http|https]"
BUILD_DIR=$(cd "${1:?$usage}" && pwd)
COUNT=${2:-1000}
MIB=${3:-0}
MODE=${4:-http}
case $MODE in
    http | https) ;;
    *) echo "$usage" >&2; exit 2 ;;
esac
case $COUNT in
    '' | *[!0-9]* | 0) echo "$usage (COUNT: a number above 0)" >&2; exit 2 ;;
esac
case $MIB in
    '' | *[!0-9]*) echo "$usage (MIB: a number)" >&2; exit 2 ;;
esac
SERVER="$BUILD_DIR/bin/zamtu-server"
DRIVER="$BUILD_DIR/bench/upload_batch/upload_batch"
TUNNEL="$BUILD_DIR/bench/tls_tunnel"
CERTS="$(cd "$(dirname "$0")/../tests/support/certs" && pwd)"
[ "$MODE" = http ] || DRIVER="$BUILD_DIR/bench/upload_batch/upload_batch_https"
CACHE="$BUILD_DIR/CMakeCache.txt"
USER_NAME=bench
PASSWORD=bench-password

fail() {
    echo "upload_batch.sh: $*" >&2
    exit 1
}

for tool in curl openssl md5sum xargs awk find sort comm; do
    command -v "$tool" > /dev/null 2>&1 || fail "$tool is missing"
done
[ -x /usr/bin/time ] || fail "/usr/bin/time is missing (Debian package time)"
[ -x "$SERVER" ] || fail "$SERVER is missing: build first (cmake --build $BUILD_DIR)"
[ -x "$DRIVER" ] || fail "$DRIVER is missing: build first (cmake --build $BUILD_DIR --target upload_batch)"
[ -f "$CACHE" ] || fail "$CACHE is missing: configure first"
[ "$MODE" = http ] || [ -x "$TUNNEL" ] || fail "$TUNNEL is missing: build first (cmake --build $BUILD_DIR --target tls_tunnel)"

# The deployment values the tool was built with.
cache_value() {
    value=$(sed -n "s/^$1:[A-Z]*=//p" "$CACHE")
    [ -n "$value" ] || fail "$1 is not set in $CACHE"
    printf '%s' "$value"
}
KEY_ID=$(cache_value ZAMTU_OSS_ACCESS_KEY_ID)
SECRET=$(cache_value ZAMTU_OSS_ACCESS_KEY_SECRET)
API_VERSION=$(cache_value ZAMTU_API_VERSION)
REFERER=$(cache_value ZAMTU_SITE_URL)
IMAGE_HOST=$(cache_value ZAMTU_IMAGE_HOST)
ENDPOINT=$(cache_value ZAMTU_OSS_ENDPOINT)
BUCKET_URL="http://$(cache_value ZAMTU_OSS_BUCKET).${ENDPOINT#http://}"
SITE="http://www.zamtu.test" # the domain upload_batch writes into its config.ini
CACERT=
if [ "$MODE" = https ]; then
    # The names upload_batch_https has compiled in (bench/httpsstoragehosts.cpp).
    IMAGE_HOST=https://img.zamtu.test
    BUCKET_URL="https://$(cache_value ZAMTU_OSS_BUCKET).oss.zamtu.test"
    CACERT="$CERTS/ca.pem"
fi

# The browser-form policy the tool sends, and its signature.
POLICY_JSON='{"expiration": "2120-01-01T12:00:00.000Z","conditions": [["content-length-range", 0, 104857600]]}'
POLICY=$(printf '%s' "$POLICY_JSON" | openssl base64 -A)
SIGNATURE=$(printf '%s' "$POLICY" | openssl dgst -sha1 -hmac "$SECRET" -binary | openssl base64 -A)
[ -n "$POLICY" ] && [ -n "$SIGNATURE" ] || fail "openssl could not sign the policy"

WORK=$(mktemp -d)
SERVER_PID=
TUNNEL_PID=
cleanup() {
    for pid in $SERVER_PID $TUNNEL_PID; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A fresh stand-in with one account; sets PORT and SERVER_PID.
. "$(dirname "$0")/standin.sh"
bench_own_home
# With https also its HTTPS port and the tunnel to it; STORAGE_PROXY is the
# proxy for the bucket and the picture host.
start_server() {
    if [ "$MODE" = http ]; then
        start_standin "$1"
        STORAGE_PROXY="http://127.0.0.1:$PORT"
        return
    fi
    start_standin "$1" --tls-cert "$CERTS/server.pem" --tls-key "$CERTS/server.key" --tls-port 0 \
        --tls-port-file "$1.tlsport"
    "$TUNNEL" "$(cat "$1.tlsport")" > "$1.tunnel" 2> "$1.tunnels" &
    TUNNEL_PID=$!
    tries=0
    while ! grep -q '^PORT ' "$1.tunnel" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "tls_tunnel wrote no port within 30 s"
        sleep 0.1
    done
    STORAGE_PROXY="http://127.0.0.1:$(sed -n 's/^PORT //p' "$1.tunnel")"
}

# The TLS handshakes of the run into the stand-in of folder $1, as a note.
handshakes() {
    [ "$MODE" = https ] || return 0
    sleep 0.3 # the tunnel tells its count every 200 ms
    printf '  TLS handshakes %s' "$(sed -n 's/^RELAYED //p' "$1.tunnels" | tail -n 1)"
}

# The stand-in's CPU time so far (user + system), in seconds.
server_cpu() {
    awk -v tck="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / tck }' "/proc/$SERVER_PID/stat"
}

stop_server() {
    for pid in $SERVER_PID $TUNNEL_PID; do
        kill "$pid"
        wait "$pid" 2>/dev/null || true
    done
    SERVER_PID= TUNNEL_PID=
}

now() {
    date +%s.%N
}

# Checks the bucket and the registrations of the stand-in in $1 against the
# pictures; prints one line each, and returns 1 when something is missing.
check_server() {
    data=$1
    label=$2
    ok=0
    "$SERVER" --data "$data" list-objects | bytesort > "$data.objects"
    LC_ALL=C comm -23 "$WORK/expected.md5" "$data.objects" > "$data.missing"
    missing=$(wc -l < "$data.missing")
    if [ "$missing" -eq 0 ]; then
        echo "  $label: bucket holds all $COUNT pictures"
    else
        echo "  $label: bucket MISSES $missing of $COUNT pictures, e.g. $(head -n 3 "$data.missing" | tr '\n' ' ')"
        ok=1
    fi
    "$SERVER" --data "$data" list-registrations | cut -f 2,3 | bytesort > "$data.registrations"
    total=$(wc -l < "$data.registrations")
    twice=$(cut -f 1 "$data.registrations" | LC_ALL=C uniq -d | wc -l)
    unregistered=$(bytesort -u "$data.registrations" | LC_ALL=C comm -23 "$WORK/expected.pairs" - | wc -l)
    if [ "$total" -eq "$COUNT" ] && [ "$twice" -eq 0 ] && [ "$unregistered" -eq 0 ]; then
        echo "  $label: each picture registered once, under its file name"
    else
        echo "  $label: registrations WRONG: $total registrations, $twice pictures more than once," \
            "$unregistered pictures not registered under their name"
        ok=1
    fi
    return $ok
}

# One picture the way the tool takes it, with curl: MD5, probe, form upload,
# registration. Prints one line: the outcome and the MD5.
cat > "$WORK/upload_one.sh" <<'EOF'
path=$1
name=${path##*/}
md5=$(md5sum < "$path")
md5=${md5%% *}
code=$(curl -s -g -o /dev/null -w '%{http_code}' -x "$STORAGE_PROXY" ${CACERT:+--cacert "$CACERT"} -e "$REFERER" \
    "$IMAGE_HOST/$md5?x-oss-process=image/resize,m_lfit,h_1,w_1") || code=000
case $code in
    200) echo "exists $md5"; exit 0 ;;
    404) ;;
    *) echo "probe-failed $md5 HTTP $code"; exit 0 ;;
esac
code=$(curl -s -o /dev/null -w '%{http_code}' -x "$STORAGE_PROXY" ${CACERT:+--cacert "$CACERT"} -H 'Expect:' \
    --form-string "key=$md5" \
    --form-string "Content-Disposition=attachment;filename=$path" \
    --form-string "OSSAccessKeyId=$KEY_ID" \
    --form-string "policy=$POLICY" \
    --form-string "Signature=$SIGNATURE" \
    -F "file=@$path" \
    "$BUCKET_URL/") || code=000
case $code in
    2??) ;;
    *) echo "upload-failed $md5 HTTP $code"; exit 0 ;;
esac
reply=$(curl -s -x "$PROXY" -H 'Content-Type: application/x-www-form-urlencoded' \
    -H "Api-Version: $API_VERSION" -H "Api-Token: $TOKEN" \
    --data-binary "md5=$md5&name=$name" "$SITE/index.php?m=api&f=oss") || reply=
case $reply in
    code=0000 | code=0000\&*) echo "uploaded $md5" ;;
    *) echo "register-failed $md5 $reply" ;;
esac
EOF

FAILED=0

run_curl() {
    data="$WORK/curl-data"
    rm -rf "$data" "$data".*
    start_server "$data"
    export PROXY="http://127.0.0.1:$PORT" STORAGE_PROXY CACERT REFERER IMAGE_HOST BUCKET_URL SITE KEY_ID POLICY SIGNATURE \
        API_VERSION
    password_md5=$(printf '%s' "$PASSWORD" | md5sum | cut -d ' ' -f 1)
    sync # each run starts without the previous writes still going to disk
    start=$(now)
    reply=$(curl -s -x "$PROXY" -H 'Content-Type: application/x-www-form-urlencoded' -H "Api-Version: $API_VERSION" \
        --data-binary "username=$USER_NAME&password=$password_md5" "$SITE/index.php?m=api&f=login")
    TOKEN=$(printf '%s' "$reply" | tr '&' '\n' | sed -n 's/^token=//p')
    [ -n "$TOKEN" ] || fail "curl login failed: $reply"
    export TOKEN
    find "$PICTURES" -type f -name '*.png' -print0 \
        | /usr/bin/time -f '%M' -o "$WORK/curl.rss" xargs -0 -P 6 -n 1 sh "$WORK/upload_one.sh" > "$WORK/curl.out"
    end=$(now)
    CURL_CPU=$(server_cpu)
    CURL_TLS=$(handshakes "$data")
    stop_server
    CURL_S=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    CURL_RSS=$(cat "$WORK/curl.rss")
    uploaded=$(grep -c '^uploaded ' "$WORK/curl.out" || true)
    outcomes=$(cut -d ' ' -f 1 "$WORK/curl.out" | bytesort | uniq -c | awk '{ printf "%s %s ", $2, $1 }')
    printf '%-28s time %7.2f s  per picture %6.2f ms  peak RSS %7d KiB  stand-in CPU %6.2f s%s  (%s)\n' \
        "curl, 6 pictures at a time" "$CURL_S" "$(awk -v s="$CURL_S" -v n="$COUNT" 'BEGIN { print s * 1000 / n }')" \
        "$CURL_RSS" "$CURL_CPU" "$CURL_TLS" "${outcomes% }"
    if [ "$uploaded" -ne "$COUNT" ]; then
        echo "  curl: only $uploaded of $COUNT uploads answered 2xx and registered code=0000, e.g.:"
        grep -v '^uploaded ' "$WORK/curl.out" | head -n 5 | sed 's/^/    /'
        FAILED=1
    else
        echo "  curl: every upload answered 2xx and every registration code=0000"
    fi
    check_server "$data" curl || FAILED=1
}

run_page() {
    data="$WORK/page-data"
    rm -rf "$data" "$data".* "$WORK/page-db"
    start_server "$data"
    sync
    start=$(now)
    rc=0
    http_proxy="http://127.0.0.1:$PORT" https_proxy="$STORAGE_PROXY" no_proxy= NO_PROXY= \
        BENCH_CA_FILE="$CACERT" QT_QPA_PLATFORM=offscreen \
        /usr/bin/time -f '%M' -o "$WORK/page.rss" \
        "$DRIVER" "$PICTURES" "$WORK/page-db" "$USER_NAME" "$PASSWORD" "$COUNT" \
        > "$WORK/page.out" 2> "$WORK/page.err" || rc=$?
    end=$(now)
    PAGE_CPU=$(server_cpu)
    PAGE_TLS=$(handshakes "$data")
    stop_server
    PAGE_S=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    PAGE_RSS=$(tail -n 1 "$WORK/page.rss")
    line=$(head -n 1 "$WORK/page.out")
    PAGE_RUN_MS=$(printf '%s\n' "$line" | sed -n 's/.* time_ms \([0-9]*\).*/\1/p')
    PAGE_IDLE=$(printf '%s\n' "$line" | sed -n 's/.* idle_rss_kib \([0-9]*\).*/\1/p')
    PAGE_STALL=$(printf '%s\n' "$line" | sed -n 's/.* max_stall_ms \([0-9]*\).*/\1/p')
    printf '%-28s time %7.2f s  per picture %6.2f ms  peak RSS %7d KiB  stand-in CPU %6.2f s%s  (%s)\n' \
        "upload page" "$PAGE_S" "$(awk -v s="$PAGE_S" -v n="$COUNT" 'BEGIN { print s * 1000 / n }')" \
        "$PAGE_RSS" "$PAGE_CPU" "$PAGE_TLS" "$line"
    tail -n +2 "$WORK/page.out" | sed 's/^/  /'
    if [ -n "${UPLOAD_BATCH_STALLS:-}" ]; then
        grep '^stall' "$WORK/page.err" | sed 's/^/  /' || true
    fi
    if [ "$rc" -eq 0 ]; then
        echo "  upload page: every picture ended 上传成功"
    else
        echo "  upload page: exit code $rc, NOT every picture ended 上传成功; last of its debug output:"
        tail -n 5 "$WORK/page.err" | sed 's/^/    /'
        FAILED=1
    fi
    check_server "$data" "upload page" || FAILED=1
}

# The pictures, and what the stand-in must hold afterwards.
PICTURES="$WORK/pictures"
"$DRIVER" pictures "$PICTURES" "$COUNT" "$MIB"
find "$PICTURES" -type f -name '*.png' -print0 | xargs -0 md5sum \
    | awk '{ md5 = substr($0, 1, 32); name = $0; sub(/.*\//, "", name); print md5 "\t" name }' \
    | bytesort > "$WORK/expected.pairs"
cut -f 1 "$WORK/expected.pairs" | bytesort -u > "$WORK/expected.md5"
[ "$(wc -l < "$WORK/expected.md5")" -eq "$COUNT" ] || fail "the $COUNT pictures are not all distinct"
bytes=$(find "$PICTURES" -type f -name '*.png' -print0 | xargs -0 cat | wc -c)

echo "$COUNT pictures of 1500x600 (PNG, $((bytes / COUNT)) bytes each) over $MODE, a fresh stand-in for each run"
# Both read the pictures from the page cache, not the disk.
find "$PICTURES" -type f -name '*.png' -print0 | xargs -0 cat > /dev/null
ROUNDS=${UPLOAD_BATCH_ROUNDS:-1}
case $ROUNDS in
    '' | *[!0-9]* | 0) fail "UPLOAD_BATCH_ROUNDS: a number above 0" ;;
esac
CURL_ALL= PAGE_ALL= STALL_ALL= CURL_RSS_ALL= PAGE_RSS_ALL= CURL_CPU_ALL= PAGE_CPU_ALL=
round=1
while [ "$round" -le "$ROUNDS" ]; do
    [ "$ROUNDS" -eq 1 ] || echo "round $round of $ROUNDS"
    run_curl
    run_page
    CURL_ALL="$CURL_ALL $CURL_S" PAGE_ALL="$PAGE_ALL $PAGE_S" STALL_ALL="$STALL_ALL ${PAGE_STALL:-0}"
    CURL_RSS_ALL="$CURL_RSS_ALL $CURL_RSS" PAGE_RSS_ALL="$PAGE_RSS_ALL $PAGE_RSS"
    CURL_CPU_ALL="$CURL_CPU_ALL $CURL_CPU" PAGE_CPU_ALL="$PAGE_CPU_ALL $PAGE_CPU"
    round=$((round + 1))
done

# The middle one of the numbers given (the upper one of an even count), and
# the largest.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int(NR / 2) + 1] }'
}
largest() {
    printf '%s\n' "$@" | sort -g | tail -n 1
}
if [ "$ROUNDS" -gt 1 ]; then
    echo "rounds (wall time in s, longest stall in ms):"
    echo "  curl        $CURL_ALL"
    echo "  upload page $PAGE_ALL"
    echo "  stall       $STALL_ALL"
    # The lists are split into their numbers on purpose. Peak memory is the
    # largest of any round, the stall the median (and the worst).
    # shellcheck disable=SC2086
    {
        CURL_S=$(median $CURL_ALL) PAGE_S=$(median $PAGE_ALL)
        PAGE_STALL="$(median $STALL_ALL), worst $(largest $STALL_ALL)"
        CURL_RSS=$(largest $CURL_RSS_ALL) PAGE_RSS=$(largest $PAGE_RSS_ALL)
        CURL_CPU=$(median $CURL_CPU_ALL) PAGE_CPU=$(median $PAGE_CPU_ALL)
    }
    PAGE_RUN_MS=? PAGE_IDLE=?
    echo "summary ($COUNT pictures, medians of $ROUNDS rounds):"
else
    echo "summary ($COUNT pictures):"
fi
printf '  %-12s wall %7.2f s  %6.2f ms/picture  peak RSS %7d KiB (largest process)\n' curl "$CURL_S" \
    "$(awk -v s="$CURL_S" -v n="$COUNT" 'BEGIN { print s * 1000 / n }')" "$CURL_RSS"
printf '  %-12s wall %7.2f s  %6.2f ms/picture  peak RSS %7d KiB (run alone %s ms, idle RSS %s KiB, longest event-loop stall %s ms)\n' "upload page" \
    "$PAGE_S" "$(awk -v s="$PAGE_S" -v n="$COUNT" 'BEGIN { print s * 1000 / n }')" "$PAGE_RSS" \
    "${PAGE_RUN_MS:-?}" "${PAGE_IDLE:-?}" "${PAGE_STALL:-?}"
awk -v c="$CURL_S" -v p="$PAGE_S" -v cr="$CURL_RSS" -v pr="$PAGE_RSS" -v cc="$CURL_CPU" -v pc="$PAGE_CPU" 'BEGIN {
    printf "  ratio tool/curl: wall time %.2f, peak RSS %.2f, stand-in CPU %.2f\n", p / c, pr / cr, (cc > 0 ? pc / cc : 0)
}'
[ "$FAILED" -eq 0 ] || { echo "SOME CHECKS FAILED"; exit 1; }
