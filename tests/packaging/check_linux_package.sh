#!/usr/bin/env bash
# Installs the built tree into a staging prefix and builds the Debian package
# from it, then checks what a member's system would get: exactly the expected
# files (no stand-in server, no tests, no benchmarks), a menu entry and
# AppStream metadata that the freedesktop validators accept, all named by one
# id, with the Traditional Chinese name as the manual page in Traditional
# Chinese has it, icons of the size their folder claims, an installed program that finds
# its settings in the per-user folder and keeps its database in the per-user
# data folder, a package whose dependencies name the Qt 6 libraries and the
# SQLite driver, and a program that runs from the unpacked package. lintian
# must find no error and no warning. The login it remembers goes to the
# keychain of tests/support/isolated.sh --keychain keyring, never the member's.
#
# isolated.sh --keychain keyring check_linux_package.sh BUILD_DIR APP_ID VERSION ZAMTU_SERVER
set -euo pipefail

if [[ "${ZAMTU_TEST_KEYCHAIN:-}" != keyring ]]; then
    echo "run through tests/support/isolated.sh --keychain keyring" >&2
    exit 2
fi

BUILD_DIR="$(cd "$1" && pwd -P)"
APP_ID="$2"
VERSION="$3"
SERVER="$4"
PACKAGE=zamtu-batch
ICON_SIZES=(16 24 32 48 64 128 256)
DEMO_USER=demo
DEMO_PASSWORD=zamtu2026
# Generous: a loaded machine starts the stand-in in well under a second.
SERVER_START_SECONDS=60

# Inside the build folder rather than /tmp: the installed program runs from
# here, and /tmp may be mounted noexec. Physical path: the program reports the
# places it looked in from its own resolved path.
mkdir -p "$BUILD_DIR/tests/packaging"
WORK="$(cd "$(mktemp -d "$BUILD_DIR/tests/packaging/linux_package.XXXXXX")" && pwd -P)"
server_pid=""
cleanup() {
    if [[ -n "$server_pid" ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

expected_files() {
    echo "usr/bin/$PACKAGE"
    echo "usr/share/applications/$APP_ID.desktop"
    echo "usr/share/doc/$PACKAGE/changelog.gz"
    echo "usr/share/doc/$PACKAGE/copyright"
    for size in "${ICON_SIZES[@]}"; do
        echo "usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    done
    echo "usr/share/man/man1/$PACKAGE.1.gz"
    echo "usr/share/man/zh_TW/man1/$PACKAGE.1.gz"
    echo "usr/share/metainfo/$APP_ID.metainfo.xml"
}

# Width and height from a PNG's header chunk.
png_size() {
    local bytes
    read -r -a bytes <<<"$(od -An -tu1 -j16 -N8 "$1")"
    echo "$(((bytes[0] << 24) + (bytes[1] << 16) + (bytes[2] << 8) + bytes[3]))x$(((bytes[4] << 24) + (bytes[5] << 16) + (bytes[6] << 8) + bytes[7]))"
}

desktop_key() {
    sed -n "s/^$2=//p" "$1" | head -n 1
}

is_empty() {
    [[ -z "$(find "$1" -mindepth 1 -print -quit)" ]]
}

# Every file under a folder, relative to it, sorted; empty for an empty folder.
list_files() {
    (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
}

echo "== install into a staging prefix"
STAGE="$WORK/stage"
cmake --install "$BUILD_DIR" --prefix "$STAGE/usr" >"$WORK/install.log"
list_files "$STAGE" >"$WORK/staged.txt"
expected_files | LC_ALL=C sort >"$WORK/expected.txt"
diff -u "$WORK/expected.txt" "$WORK/staged.txt" || fail "installed files differ from the expected list"

for size in "${ICON_SIZES[@]}"; do
    icon="$STAGE/usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    [[ -f "$icon" ]] || continue
    actual="$(png_size "$icon")"
    [[ "$actual" == "${size}x${size}" ]] || fail "icon in ${size}x${size}/ is $actual"
done

echo "== validators"
DESKTOP="$STAGE/usr/share/applications/$APP_ID.desktop"
METAINFO="$STAGE/usr/share/metainfo/$APP_ID.metainfo.xml"
# desktop-file-validate passes hints with exit code 0: any output at all fails.
if ! output="$(desktop-file-validate "$DESKTOP" 2>&1)" || [[ -n "$output" ]]; then
    echo "$output" >&2
    fail "desktop-file-validate"
fi
# appstreamcli passes infos and pedantic notes (a missing content rating is
# one) with exit code 0: any E, W, I or P line fails. validate-tree also checks
# that the launchable names a menu entry in the tree.
for command in validate validate-tree; do
    target="$METAINFO"
    [[ "$command" == validate ]] || target="$STAGE"
    if ! output="$(appstreamcli "$command" --no-net --pedantic "$target" 2>&1)" \
        || grep -Eq '^ *[EWIP]: ' <<<"$output"; then
        echo "$output" >&2
        fail "appstreamcli $command"
    fi
done

echo "== one id and one version throughout"
[[ "$(desktop_key "$DESKTOP" Icon)" == "$APP_ID" ]] || fail "Icon= is not $APP_ID"
[[ "$(desktop_key "$DESKTOP" Exec)" == "$PACKAGE" ]] || fail "Exec= is not $PACKAGE"
grep -q "<id>$APP_ID</id>" "$METAINFO" || fail "metainfo id is not $APP_ID"
grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$METAINFO" \
    || fail "metainfo launchable is not $APP_ID.desktop"
grep -q "<release version=\"$VERSION\"" "$METAINFO" || fail "metainfo has no release $VERSION"
changelog_version="$(zcat "$STAGE/usr/share/doc/$PACKAGE/changelog.gz" | dpkg-parsechangelog -l - -S Version)"
[[ "$changelog_version" == "$VERSION" ]] || fail "changelog's latest entry is $changelog_version, not $VERSION"

echo "== the names in Traditional Chinese"
TRADITIONAL_NAME="Zamtu批次下載工具"
[[ "$(desktop_key "$DESKTOP" 'Name\[zh_TW\]')" == "$TRADITIONAL_NAME" ]] || fail "Name[zh_TW]= is not $TRADITIONAL_NAME"
grep -q "<name xml:lang=\"zh_TW\">$TRADITIONAL_NAME</name>" "$METAINFO" || fail "metainfo has no zh_TW name"
zcat "$STAGE/usr/share/man/zh_TW/man1/$PACKAGE.1.gz" | grep -q "$TRADITIONAL_NAME" || fail "no zh_TW manual page"

echo "== the installed program"
PROGRAM="$STAGE/usr/bin/$PACKAGE"
version_output="$("$PROGRAM" --version)" || fail "installed --version exited $?"
[[ "$version_output" == "$PACKAGE $VERSION" ]] || fail "installed --version printed '$version_output'"

# The stand-in, with its demo account and sample folder, on a free port.
SERVER_DATA="$WORK/server"
"$SERVER" --data "$SERVER_DATA" --port 0 --port-file "$WORK/server.port" serve >"$WORK/server.log" 2>&1 &
server_pid=$!
port=""
for ((tenth = 0; tenth < SERVER_START_SECONDS * 10; tenth++)); do
    port="$(cat "$WORK/server.port" 2>/dev/null || true)"
    [[ "$port" =~ ^[1-9][0-9]*$ ]] && break
    port=""
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
if [[ -z "$port" ]]; then
    cat "$WORK/server.log" >&2
    fail "the stand-in did not start"
    port=1 # the runs below then fail to connect and say so
fi

# The installed program as a member runs it: a home of its own, settings and
# data only where the XDG variables say, no display, the stand-in as the proxy
# for the site's .test hosts, and a working folder that must stay empty.
# run_installed CASE ARGS...: standard input is passed on, standard output
# and error go to $WORK/CASE.out and .err.
run_installed() {
    local case="$1"
    shift
    mkdir -p "$WORK/$case/home" "$WORK/$case/config" "$WORK/$case/system-config" "$WORK/$case/data" \
        "$WORK/$case/cwd"
    (cd "$WORK/$case/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy -u NO_PROXY \
        HOME="$WORK/$case/home" XDG_CONFIG_HOME="$WORK/$case/config" \
        XDG_CONFIG_DIRS="$WORK/$case/system-config" XDG_DATA_HOME="$WORK/$case/data" \
        http_proxy="http://127.0.0.1:$port" \
        "$PROGRAM" "$@" >"$WORK/$case.out" 2>"$WORK/$case.err")
}

show_run() {
    echo "-- $1: standard output" >&2
    cat "$WORK/$1.out" >&2
    echo "-- $1: standard error" >&2
    cat "$WORK/$1.err" >&2
}

echo "== settings only in XDG_CONFIG_HOME: login and upload"
mkdir -p "$WORK/installed/config/$PACKAGE"
printf '[Server]\ndomain=http://www.zamtu.test\n' >"$WORK/installed/config/$PACKAGE/config.ini"
# The stand-in's sample folder: pictures the upload selects, one the bucket
# holds already, files it leaves out.
mkdir -p "$WORK/pictures"
cp -R "$SERVER_DATA/samples/." "$WORK/pictures/" || fail "the stand-in made no sample folder"

status=0
run_installed installed login "$DEMO_USER" <<<"$DEMO_PASSWORD" || status=$?
if [[ $status -ne 0 ]]; then
    show_run installed
    fail "login exited $status"
fi
# The remembered digest is in the test's keychain (isolated.sh --keychain
# keyring), not in zam.dat, and no keychain trouble was told.
DEMO_DIGEST="$(printf '%s' "$DEMO_PASSWORD" | md5sum | cut -d ' ' -f 1)"
for file in "$WORK/installed/data/$PACKAGE/zam.dat"{,-wal,-shm}; do
    if [[ -f "$file" ]] && grep -qF "$DEMO_DIGEST" "$file"; then
        fail "the password's digest is in $(basename "$file")"
    fi
done
[[ "$(secret-tool lookup user "http://www.zamtu.test $DEMO_USER" server "$APP_ID" type plaintext)" == "$DEMO_DIGEST" ]] \
    || fail "the password's digest is not in the keychain"
[[ ! -s "$WORK/installed.err" ]] || { show_run installed; fail "login wrote to standard error"; }
status=0
run_installed installed upload "$WORK/pictures" </dev/null || status=$?
if [[ $status -ne 0 ]] || ! tail -n 1 "$WORK/installed.out" | grep -q '^上传完毕：'; then
    show_run installed
    fail "upload exited $status"
fi

# Each picture the upload reports as sent is registered at the stand-in, for
# the remembered account, under its name and with its MD5.
"$SERVER" --data "$SERVER_DATA" list-registrations >"$WORK/registrations.txt" || fail "list-registrations"
cut -f 1-3 "$WORK/registrations.txt" | LC_ALL=C sort >"$WORK/registered.txt"
while IFS=$'\t' read -r status_text path _; do
    [[ "$status_text" == 上传成功 ]] || continue
    printf '%s\t%s\t%s\n' "$DEMO_USER" "$(md5sum <"$path" | cut -d ' ' -f 1)" "$(basename "$path")"
done <"$WORK/installed.out" | LC_ALL=C sort >"$WORK/uploaded.txt"
[[ -s "$WORK/uploaded.txt" ]] || fail "the upload sent no picture"
diff -u "$WORK/uploaded.txt" "$WORK/registered.txt" || fail "the stand-in's registrations differ from the pictures sent"

# The database in the per-user data folder, and nothing written anywhere else:
# not beside the installed program, not in the home or the working folder,
# not in the settings folder.
[[ -s "$WORK/installed/data/$PACKAGE/zam.dat" ]] || fail "no database in XDG_DATA_HOME/$PACKAGE/zam.dat"
[[ "$(ls -A "$STAGE/usr/bin")" == "$PACKAGE" ]] || fail "files beside the installed program: $(ls -A "$STAGE/usr/bin")"
list_files "$STAGE" | diff -u "$WORK/expected.txt" - || fail "the runs changed the installed files"
for folder in home cwd system-config; do
    is_empty "$WORK/installed/$folder" || fail "the runs wrote into the $folder folder: $(find "$WORK/installed/$folder" -mindepth 1)"
done
[[ "$(list_files "$WORK/installed/config")" == "$PACKAGE/config.ini" ]] || fail "the runs wrote into XDG_CONFIG_HOME"

echo "== no config.ini anywhere"
failures_before=$failures
status=0
run_installed unset upload "$WORK/pictures" </dev/null || status=$?
[[ $status -eq 2 ]] || fail "without config.ini the program exited $status, not 2"
grep -q '找不到设置文件 config.ini' "$WORK/unset.err" || fail "without config.ini: no message that it is missing"
for place in "$STAGE/usr/bin/config.ini" "$WORK/unset/config/$PACKAGE/config.ini" \
    "$WORK/unset/system-config/$PACKAGE/config.ini"; do
    grep -qF "$place" "$WORK/unset.err" || fail "without config.ini: $place not named"
done
[[ ! -s "$WORK/unset.out" ]] || fail "without config.ini: output on standard output"
is_empty "$WORK/unset/data" || fail "without config.ini: something was written into XDG_DATA_HOME"
((failures == failures_before)) || show_run unset

kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=""

echo "== Debian package"
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$WORK/package" >"$WORK/cpack.log" 2>&1 \
    || { cat "$WORK/cpack.log" >&2; fail "cpack"; }
DEB="$WORK/package/${PACKAGE}_${VERSION}_$(dpkg --print-architecture).deb"
if [[ ! -f "$DEB" ]]; then
    ls "$WORK/package" >&2
    fail "no $(basename "$DEB")"
else
    dpkg-deb -c "$DEB" >"$WORK/contents.txt"
    awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$WORK/contents.txt" | LC_ALL=C sort >"$WORK/packaged.txt"
    diff -u "$WORK/expected.txt" "$WORK/packaged.txt" || fail "packaged files differ from the expected list"
    # Every file root's, the program executable, nothing else.
    awk -v program="./usr/bin/$PACKAGE" '
        $2 != "root/root" { print "owner " $2 ": " $6 }
        $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "mode " $1 ": " $6 }
        $1 ~ /^-/ && $6 == program && $1 != "-rwxr-xr-x" { print "mode " $1 ": " $6 }
        $1 ~ /^-/ && $6 != program && $1 != "-rw-r--r--" { print "mode " $1 ": " $6 }
    ' "$WORK/contents.txt" >"$WORK/modes.txt"
    [[ ! -s "$WORK/modes.txt" ]] || { cat "$WORK/modes.txt" >&2; fail "owners or modes in the package"; }

    [[ "$(dpkg-deb -f "$DEB" Package)" == "$PACKAGE" ]] || fail "Package field"
    [[ "$(dpkg-deb -f "$DEB" Version)" == "$VERSION" ]] || fail "Version field"
    for field in Maintainer Section Description; do
        [[ -n "$(dpkg-deb -f "$DEB" "$field")" ]] || fail "no $field field"
    done
    depends="$(dpkg-deb -f "$DEB" Depends)"
    echo "Depends: $depends"
    # The libraries come from dpkg-shlibdeps, the driver from the package's own list.
    for dependency in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6sql6 libqt6sql6-sqlite \
        libqt6keychain1 libsecret-1-0; do
        grep -Eq "(^|, )$dependency( \(|,|$)" <<<"$depends" || fail "Depends lacks $dependency"
    done

    # Info tags (hardening flags, which a development build lacks) pass.
    lintian --fail-on error,warning "$DEB" || fail "lintian"

    echo "== run from the unpacked package"
    ROOT="$WORK/root"
    dpkg-deb -x "$DEB" "$ROOT"
    if readelf -S "$ROOT/usr/bin/$PACKAGE" | grep -q '\.debug_info'; then
        fail "the packaged program carries debug information"
    fi
    version_output="$("$ROOT/usr/bin/$PACKAGE" --version)" || fail "packaged --version exited $?"
    [[ "$version_output" == "$PACKAGE $VERSION" ]] || fail "packaged --version printed '$version_output'"
fi

if ((failures)); then
    echo "$failures failed check(s)" >&2
    exit 1
fi
echo "package checks passed"
