# Sourced by the benchmark scripts.

# bench_own_home: HOME, the XDG folders and TMPDIR inside WORK, and no
# session bus, so that the programs measured keep their logs, state and
# remembered logins nowhere of the member's (a keychain falls back to the
# table at once).
bench_own_home() {
    mkdir -p "$WORK/home/.config" "$WORK/home/.local/share" "$WORK/home/.cache" "$WORK/tmp"
    mkdir -m 700 "$WORK/runtime"
    HOME="$WORK/home"
    XDG_CONFIG_HOME="$WORK/home/.config"
    XDG_DATA_HOME="$WORK/home/.local/share"
    XDG_CACHE_HOME="$WORK/home/.cache"
    XDG_RUNTIME_DIR="$WORK/runtime"
    TMPDIR="$WORK/tmp"
    # Set, so that no bus is autolaunched either; libdbus refuses it at once.
    DBUS_SESSION_BUS_ADDRESS=disabled:
    export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR TMPDIR DBUS_SESSION_BUS_ADDRESS
}

# bench_begin NAME PROGRAM...: fail() names the script NAME; every PROGRAM
# must be there; WORK is a fresh folder, with the run's home in it
# (bench_own_home). When the script ends, the processes in SERVER_PID and
# WATCH_PID end and WORK goes.
BENCH_NAME=bench
fail() {
    echo "$BENCH_NAME: $*" >&2
    exit 1
}
bench_cleanup() {
    for pid in ${WATCH_PID:-} ${SERVER_PID:-}; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
bench_begin() {
    BENCH_NAME=$1
    shift
    for file in "$@"; do
        [ -x "$file" ] || fail "$file is missing: build first (cmake --build $BUILD_DIR)"
    done
    WORK=$(mktemp -d)
    SERVER_PID=
    WATCH_PID=
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
    bench_own_home
}

# start_standin DATA [OPTION...] starts a
# fresh stand-in (SERVER, zamtu-server) serving the data folder DATA with one
# account (USER_NAME, PASSWORD) and the options given, and sets PORT and
# SERVER_PID; fail() ends the script when it does not start.
start_standin() {
    data=$1
    shift
    "$SERVER" --data "$data" add-account "$USER_NAME" "$PASSWORD" > /dev/null
    "$SERVER" --data "$data" --port 0 --port-file "$data.port" --empty "$@" serve > "$data.log" 2>&1 &
    SERVER_PID=$!
    tries=0
    while [ ! -s "$data.port" ]; do
        kill -0 "$SERVER_PID" 2>/dev/null || fail "zamtu-server did not start: $(cat "$data.log")"
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "zamtu-server wrote no port within 30 s"
        sleep 0.1
    done
    PORT=$(cat "$data.port")
}

# make_portable_tool DIR: a copy of TOOL (zamtu-batch) in DIR with its own
# config.ini, naming the stand-in's site, and data/ beside it.
make_portable_tool() {
    mkdir -p "$1/data"
    cp "$TOOL" "$1/"
    printf '[Server]\ndomain=http://www.zamtu.test\n' > "$1/config.ini"
}
