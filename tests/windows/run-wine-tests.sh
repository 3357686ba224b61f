#!/usr/bin/env bash
# Runs the Windows build under Wine against the Linux stand-in: the command
# line's main cases, a download of names Windows refuses, the metered check
# (answered, not metered), the site over HTTPS with caFile and without, Ctrl+C and
# the hidden password on a Wine console, a picture found while a folder is
# watched, the login window on Xvfb with Qt's Chinese texts, the program on
# an English and a Taiwanese Windows (help, result lines, a box), the start at
# login (the Run value written and removed; a login that starts the program
# into a real tray host), screenshots kept; with --installer the NSIS
# installer: silent install; the installed program with its settings in the
# per-user and all-users folders and its database in the per-user one; silent
# uninstall, the start at login removed with it.
#
# Needs build-win/bin/zamtu-batch.exe and build-win/tests/windows/autostart-switch.exe
# (scripts/build-windows.sh, with --installer also build-win/zamtu-batch-*-win64.exe)
# and the stand-in of the Linux build, build/bin/zamtu-server. BUILD_DIR and
# WIN_BUILD_DIR move them. The screenshots go to WIN_BUILD_DIR/wine-tests/;
# KEEP_WINE_WORK=1 keeps the work folder (Wine prefix, stand-in data, outputs)
# for a look afterwards.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
WIN_BUILD_DIR="${WIN_BUILD_DIR:-$ROOT/build-win}"
TOOL="$WIN_BUILD_DIR/bin/zamtu-batch.exe"
AUTOSTART_SWITCH="$WIN_BUILD_DIR/tests/windows/autostart-switch.exe"
SERVER="$BUILD_DIR/bin/zamtu-server"
CERTS="$ROOT/tests/support/certs"
ARTIFACTS="$WIN_BUILD_DIR/wine-tests"
VERSION="$(sed -n 's/^project(Zamtu VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
APP_ID="$(sed -n 's/^set(ZAMTU_APP_ID "\(.*\)")$/\1/p' "$ROOT/CMakeLists.txt")"
# Qt's texts in other languages, for a standard button that does not read Chinese.
QT_TRANSLATIONS=/usr/share/qt6/translations
RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

DEMO_USER=demo
DEMO_PASSWORD=zamtu2026
DEMO_NUMBER=D20260001
UNKNOWN_NUMBER=X20990000
CHINESE_USER="张三"
CHINESE_PASSWORD="密码123"
INTERRUPT_PICTURES=30
SLOW_DELAY_MS=1500
WAIT_STEPS=150          # of POLL_SECONDS each, for anything the tests wait for
POLL_SECONDS=0.2
CONSOLE_SECONDS=120     # for the console login, from Wine's start to its end
# For any one Wine command, a few times its longest normal run (the prefix's
# set-up on a loaded machine): a hang fails its case with exit code 124.
PROGRAM_SECONDS=180

installer=0
for argument in "$@"; do
    case "$argument" in
        --installer) installer=1 ;;
        *) echo "run-wine-tests.sh: unknown argument $argument" >&2; exit 2 ;;
    esac
done

PACKAGES=(wine wine64 xvfb xdotool imagemagick fonts-noto-cjk trayer x11-utils qt6-translations-l10n locales)
source "$ROOT/scripts/packages.sh"
install_missing "${PACKAGES[@]}"
for file in "$TOOL" "$AUTOSTART_SWITCH" "$SERVER"; do
    [[ -x "$file" || -f "$file" ]] || { echo "run-wine-tests.sh: $file is missing" >&2; exit 2; }
done
INSTALLER=""
if ((installer)); then
    INSTALLER="$(ls "$WIN_BUILD_DIR"/zamtu-batch-"$VERSION"-win64.exe 2>/dev/null || true)"
    [[ -n "$INSTALLER" ]] || { echo "run-wine-tests.sh: no installer in $WIN_BUILD_DIR" >&2; exit 2; }
fi

WORK="$(mktemp -d /tmp/zamtu-wine.XXXXXX)"
mkdir -p "$ARTIFACTS"
# A prefix of its own; no Mono or Gecko prompts; no menu entries or file
# associations written into the Linux desktop by winemenubuilder.
export WINEPREFIX="$WORK/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine turns the Linux command line into Windows text by the locale's
# character set: UTF-8 for the Chinese names. Its UI language, which the
# program's follows, comes from LC_MESSAGES: a Chinese Windows unless a case
# says otherwise. The locales are made for the run, in the work folder.
LOCALES=(C zh_CN en_US zh_TW)
export LOCPATH="$WORK/locales"
mkdir -p "$LOCPATH"
for locale in "${LOCALES[@]}"; do
    localedef -i "$locale" -f UTF-8 "$LOCPATH/$locale.UTF-8" 2>/dev/null \
        || { echo "run-wine-tests.sh: localedef $locale.UTF-8 failed" >&2; exit 2; }
done
unset LC_ALL LANGUAGE
export LANG=C.UTF-8 LC_MESSAGES=zh_CN.UTF-8
unset DISPLAY
# A home of its own, so that nothing lands in the member's, and no session
# bus, so that none is autolaunched on the displays below.
mkdir -p "$WORK/home"
mkdir -m 700 "$WORK/runtime"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
    XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/runtime" DBUS_SESSION_BUS_ADDRESS=disabled:

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    bounded wineserver -k 2>/dev/null || true
    if [[ "${KEEP_WINE_WORK:-0}" == 1 ]]; then
        echo "Work folder kept: $WORK"
    else
        rm -rf "$WORK"
    fi
}
trap cleanup EXIT

failures=0
case_name=""
case_start=0
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
begin() {
    case_name="$1"
    case_start="$(now)"
    case_failed=0
    case_skipped=0
}
fail() {
    echo "  FAIL $case_name: $*"
    case_failed=1
}
skip() {
    echo "  SKIP $case_name: $*"
    case_skipped=1
}
end() {
    if ((case_failed)); then
        failures=$((failures + 1))
        echo "FAIL $case_name ($(elapsed "$case_start") s)"
    elif ((case_skipped)); then
        echo "skip $case_name ($(elapsed "$case_start") s)"
    else
        echo "ok   $case_name ($(elapsed "$case_start") s)"
    fi
}
# Runs a command for PROGRAM_SECONDS at most; its exit code, or 124 when it had to be ended.
bounded() {
    timeout -k 10 "$PROGRAM_SECONDS" "$@"
}
# Waits until the command succeeds, POLL_SECONDS at a time, WAIT_STEPS times at most.
wait_for() {
    local step
    for ((step = 0; step < WAIT_STEPS; ++step)); do
        "$@" && return 0
        sleep "$POLL_SECONDS"
    done
    return 1
}
# Windows writes CRLF through the C runtime's text mode.
strip_cr() { tr -d '\r' <"$1"; }
expect_exit() {
    if [[ "$2" == 124 && "$1" != 124 ]]; then
        fail "still running after ${PROGRAM_SECONDS} s, ended ($3)"
    elif [[ "$2" != "$1" ]]; then
        fail "exit code $2, expected $1 ($3)"
    fi
}
expect_line() {
    strip_cr "$1" | grep -qxF -- "$2" || fail "no line '$2' in $(basename "$1"): $(strip_cr "$1" | head -c 600)"
}
expect_text() {
    strip_cr "$1" | grep -qF -- "$2" || fail "no '$2' in $(basename "$1"): $(strip_cr "$1" | head -c 600)"
}
expect_no_text() {
    ! strip_cr "$1" | grep -qF -- "$2" || fail "'$2' in $(basename "$1")"
}
last_line() { strip_cr "$1" | tail -n 1; }
count_lines() { strip_cr "$1" | grep -c -- "$2" || true; }
windows_path() { bounded winepath -w "$1" 2>/dev/null; }
# Windows folders as the program names them: forward slashes.
windows_folder() { bounded wine cmd /c echo "%$1%" </dev/null | tr -d '\r' | tr '\\' /; }
# The window program's log file (debug lines included), in %APPDATA%.
log_file() { find "$WINEPREFIX/drive_c/users" -ipath '*/AppData/Roaming/zamtu-batch/logs/zamtu-batch.log' | head -n 1; }
# The start at login, as the program writes it: its command under the Run key.
run_value() {
    bounded wine reg query "$RUN_KEY" /v "$APP_ID" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$APP_ID *REG_SZ *//p"
}

# Starts an Xvfb display of its own and sets DISPLAY to it; fails when it
# does not start. The Wine session ends first: a desktop (explorer) still
# up from the commands before, on no display, takes the next program's
# windows, which are then never made.
start_display() {
    log_out
    Xvfb -displayfd 5 -noreset -screen 0 1280x800x24 5>"$WORK/$1.display" 2>"$WORK/$1.xvfb.log" &
    pids+=($!)
    wait_for test -s "$WORK/$1.display" || return 1
    export DISPLAY=":$(cat "$WORK/$1.display")"
}
# A process of this script's has ended (a zombie not waited for yet counts).
ended() {
    [[ ! -e "/proc/$1/stat" || "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d ' ' -f 1)" == Z ]]
}
# Waits for a job of this script to end, WAIT_STEPS at most, then kills it;
# its exit code. Not under timeout, whose process group of its own keeps
# Wine from handing Ctrl+C to the console's programs.
wait_ended() {
    wait_for ended "$1" || kill -KILL "$1" 2>/dev/null || true
    wait "$1"
}
# Wine hands a new process the id of one that just ended: a window program
# ended by a signal leaves its single-instance lock naming the id the next
# start gets. The program takes such a lock over; nothing is cleaned here.
end_window_program() {
    kill "$1" 2>/dev/null || true
    wait_for ended "$1" || kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
# Ends the Wine session, as logging out of Windows does: every program in it.
log_out() {
    bounded wineserver -k 2>/dev/null || true
    bounded wineserver -w 2>/dev/null || true
}
# The tray host's panel is up.
tray_up() { xwininfo -root -tree 2>/dev/null | grep -q '"panel": ("panel" "trayer")'; }
# The icons docked in the tray host: the windows below its panel, each
# program's icon one of Wine's explorer.
tray_icons() {
    xwininfo -root -tree 2>/dev/null | awk '
        /"panel": \("panel" "trayer"\)/ { depth = match($0, /[^ ]/); inside = 1; next }
        inside && match($0, /[^ ]/) <= depth { inside = 0 }
        inside && /\("explorer\.exe" "explorer\.exe"\)/ { print $1 }'
}
icon_docked() { [[ -n "$(tray_icons)" ]]; }

# Sets $port once the stand-in listens. Arguments: name, extra options. Not
# in a subshell: the stand-in's pid must reach the clean-up.
start_server() {
    local name="$1"
    shift
    "$SERVER" --data "$WORK/$name" seed-demo >/dev/null
    if [[ "$name" == main ]]; then
        "$SERVER" --data "$WORK/$name" add-account "$CHINESE_USER" "$CHINESE_PASSWORD" >/dev/null
    fi
    "$SERVER" --data "$WORK/$name" --port 0 --port-file "$WORK/$name.port" "$@" serve >"$WORK/$name.log" 2>&1 &
    pids+=($!)
    wait_for test -s "$WORK/$name.port" || { echo "stand-in $name did not start" >&2; exit 1; }
    port="$(cat "$WORK/$name.port")"
}

# Qt on Windows takes the system proxy from WinHTTP, which reads the binary
# DefaultConnectionSettings value (ProxyEnable and ProxyServer alone are not
# enough): little-endian 32-bit words 0x46, a counter, flags 3 (direct and
# proxy), the proxy string's length, the string, then empty bypass and
# auto-config lists.
le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
set_proxy() {
    local proxy="127.0.0.1:$1" hex
    hex="$(le32 0x46)$(le32 1)$(le32 3)$(le32 ${#proxy})$(printf %s "$proxy" | od -An -tx1 | tr -d ' \n')$(le32 0)$(le32 0)"
    bounded wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
        /v DefaultConnectionSettings /t REG_BINARY /d "$hex" /f >/dev/null
}

# A portable copy of the tool: config.ini and data/ beside it.
make_tool() {
    mkdir -p "$WORK/$1"
    cp "$TOOL" "$WORK/$1/"
    printf '[Server]\r\ndomain=http://www.zamtu.test\r\n' >"$WORK/$1/config.ini"
    echo "$WORK/$1/zamtu-batch.exe"
}

# The tool's output: $WORK/out, $WORK/err; the exit code in $rc.
run() {
    rc=0
    bounded wine "$@" >"$WORK/out" 2>"$WORK/err" </dev/null || rc=$?
}
run_with_input() {
    local input="$1"
    shift
    rc=0
    printf '%b' "$input" | bounded wine "$@" >"$WORK/out" 2>"$WORK/err" || rc=$?
}

# Pictures the upload rules select, each with bytes of its own.
make_pictures() {
    local folder="$1" count="$2" i
    mkdir -p "$folder"
    for ((i = 1; i <= count; ++i)); do
        { cat "$WORK/main/samples/红烧排骨.jpg"; printf 'picture %s %s' "$folder" "$i"; } >"$folder/菜$i.jpg"
    done
}

echo "Wine $(wine --version), work folder $WORK"

begin "Wine prefix"
bounded wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
# wineboot returns while the prefix's set-up still runs in the background.
bounded wineserver -w || fail "the prefix's set-up did not end"
end

start_server main
MAIN_PORT="$port"
start_server refusing --bucket-host nobucket.test
REFUSING_PORT="$port"
start_server slow --delay-ms "$SLOW_DELAY_MS"
SLOW_PORT="$port"
# The site over HTTPS on a port of its own (its certificate, signed by the test
# CA, names localhost), the bucket and the picture host plain through the proxy.
start_server tls --site-host localhost --tls-cert "$CERTS/server.pem" --tls-key "$CERTS/server.key" \
    --tls-port-file "$WORK/tls.https-port"
TLS_PORT="$port"
TLS_SITE="https://localhost:$(cat "$WORK/tls.https-port")"
SAMPLES="$(windows_path "$WORK/main/samples")"

begin "proxy from the registry"
set_proxy "$MAIN_PORT"
bounded wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
    /v DefaultConnectionSettings >"$WORK/out" 2>&1 || fail "value not written"
expect_text "$WORK/out" "REG_BINARY"
end

tool="$(make_tool portable)"

begin "--version"
run "$tool" --version
expect_exit 0 "$rc" "--version"
[[ "$(strip_cr "$WORK/out")" == "zamtu-batch $VERSION" ]] || fail "printed '$(strip_cr "$WORK/out")'"
end

begin "login refused: wrong password"
run_with_input 'wrong\r\n' "$tool" login "$DEMO_USER"
expect_exit 3 "$rc" "login refused"
expect_line "$WORK/err" "密码不正确"
end

begin "login with the password from standard input"
run_with_input "$DEMO_PASSWORD\\r\\n" "$tool" login "$DEMO_USER"
expect_exit 0 "$rc" "login"
expect_line "$WORK/out" "登录成功：$DEMO_USER"
# A portable copy keeps its data beside itself.
[[ -f "$WORK/portable/data/zam.dat" ]] || fail "no data/zam.dat beside the portable copy"
# The password's digest went to the Credential Manager: neither zam.dat nor its
# log holds it, and no keychain trouble was told. The upload below logs in with it.
demo_digest="$(printf '%s' "$DEMO_PASSWORD" | md5sum | cut -d ' ' -f 1)"
for file in "$WORK/portable/data/zam.dat" "$WORK/portable/data/zam.dat-wal"; do
    if [[ -f "$file" ]] && grep -qF "$demo_digest" "$file"; then
        fail "the password's digest is in $(basename "$file")"
    fi
done
if grep -q "系统钥匙串不可用" "$WORK/err"; then
    fail "the Credential Manager was not used: $(strip_cr "$WORK/err")"
fi
end

begin "upload: new and stored pictures, exit code 0"
run "$tool" upload "$SAMPLES"
expect_exit 0 "$rc" "upload"
((  $(count_lines "$WORK/out" "^上传成功	") == 4 )) || fail "not 4 uploaded: $(strip_cr "$WORK/out")"
expect_line "$WORK/out" "已经存在	${SAMPLES//\\//}/拍黄瓜.jpg"
expect_line "$WORK/out" "上传成功	${SAMPLES//\\//}/汤品/西湖牛肉羹.jpeg"
[[ "$(last_line "$WORK/out")" == "上传完毕：总图片 5，已经存在 1，上传失败 0，上传成功 4，"* ]] \
    || fail "summary '$(last_line "$WORK/out")'"
"$SERVER" --data "$WORK/main" list-registrations >"$WORK/registrations"
for name in 红烧排骨.jpg 清蒸鲈鱼.PNG 西湖牛肉羹.jpeg 酸辣汤.Gif; do
    grep -q "^$DEMO_USER	[0-9a-f]\{32\}	$name	" "$WORK/registrations" || fail "$name not registered"
done
end

# Qt 6.4's MinGW build reads no connection cost: the program asks the
# Network List Manager itself. Wine's answers (unrestricted), and nothing waits.
begin "metered connection: the Network List Manager answers not metered, and nothing waits"
make_pictures "$WORK/metered" 2
rc=0
wine "$tool" upload "$(windows_path "$WORK/metered")" >"$WORK/out" 2>"$WORK/err" </dev/null || rc=$?
expect_exit 0 "$rc" "upload on an unmetered connection"
# What answered is written to the log file.
log="$(log_file)"
if [[ -n "$log" ]]; then
    expect_text "$log" "Metered connection: Network List Manager answers, not metered"
else
    fail "no log file"
fi
expect_no_text "$WORK/err" "已暂停：按流量计费的网络"
(( $(count_lines "$WORK/out" "^上传成功	") == 2 )) || fail "not 2 uploaded: $(strip_cr "$WORK/out")"
end

begin "upload through a bucket that refuses, exit code 1"
set_proxy "$REFUSING_PORT"
# Registered by the run before: asked about again, or nothing would be sent.
run "$tool" upload --recheck "$SAMPLES"
expect_exit 1 "$rc" "refused upload"
[[ "$(last_line "$WORK/out")" == "上传完毕：总图片 5，已经存在 1，上传失败 4，上传成功 0，"* ]] \
    || fail "summary '$(last_line "$WORK/out")'"
expect_text "$WORK/out" "HTTP 404"
[[ -z "$("$SERVER" --data "$WORK/refusing" list-registrations)" ]] || fail "refused pictures were registered"
set_proxy "$MAIN_PORT"
end

begin "download into category folders"
mkdir -p "$WORK/download"
run "$tool" download "$DEMO_NUMBER" "$(windows_path "$WORK/download")"
expect_exit 0 "$rc" "download"
for row in 凉菜/拍黄瓜 凉菜/夫妻肺片 热菜/红烧肉; do
    expect_line "$WORK/out" "下载成功	$row"
    [[ -f "$WORK/download/$row.jpg" ]] || fail "no $row.jpg"
done
[[ -f "$WORK/download/$DEMO_NUMBER.xls" ]] || fail "no spreadsheet"
"$SERVER" --data "$WORK/main" list-objects >"$WORK/objects"
for file in "$WORK"/download/*/*.jpg; do
    grep -qx "$(md5sum "$file" | cut -d' ' -f1)" "$WORK/objects" || fail "$file is not what the bucket holds"
done
[[ -z "$(find "$WORK/download" -name '*.part')" ]] || fail "part files left"
end

begin "download of names Windows refuses, saved under names it takes"
# Three pictures the bucket holds; rows that share a saved name get different ones.
mapfile -t keys < <("$SERVER" --data "$WORK/main" list-objects | head -n 3)
long="$(printf '菜%.0s' $(seq 100))" # 300 bytes of UTF-8
rows=(
    "热/凉	a<b>c:d\"e|f?g*h	${keys[0]}"
    "CON	NUL.txt	${keys[1]}"
    "汤.	com¹	${keys[2]}"
    "汤	酸辣汤.	${keys[0]}"
    "热菜	bell"$'\a'"end"$'\x1f'"	${keys[1]}"
    "热菜	$long	${keys[2]}"
    "热菜	${long}二	${keys[0]}"
    "热菜	Abc	${keys[1]}"
    "热菜	aBC	${keys[2]}"
    "热菜	..	${keys[0]}"
)
# Where each row but the last is saved, and the picture it holds.
files=(
    "热／凉/a＜b＞c：d＂e｜f？g＊h.jpg"
    "CON_/NUL_.txt.jpg"
    "汤．/com¹_.jpg"
    "汤/酸辣汤..jpg"
    "热菜/bell␇end␟.jpg"
    "热菜/$(printf '菜%.0s' $(seq 83)).jpg"
    "热菜/$(printf '菜%.0s' $(seq 82)) (2).jpg"
    "热菜/Abc.jpg"
    "热菜/aBC (2).jpg"
)
printf '%s\n' "${rows[@]}" >"$WORK/names.tsv"
"$SERVER" --data "$WORK/main" create-number W20260003 "$WORK/names.tsv" >/dev/null || fail "number not created"
mkdir -p "$WORK/names/folder"
run "$tool" download W20260003 "$(windows_path "$WORK/names/folder")"
expect_exit 1 "$rc" "download of names"
expect_line "$WORK/out" "下载失败	热菜/..	名称不安全"
for i in "${!files[@]}"; do
    expect_line "$WORK/out" "下载成功	${files[$i]%.jpg}"
    file="$WORK/names/folder/${files[$i]}"
    if [[ ! -f "$file" ]]; then
        fail "no ${files[$i]}"
    elif [[ "$(md5sum "$file" | cut -d' ' -f1)" != "${keys[$((i % 3))]}" ]]; then
        fail "${files[$i]} does not hold its picture"
    fi
done
# Those pictures and the spreadsheet, nothing else, nothing beside the folder.
(( $(find "$WORK/names" -type f | wc -l) == ${#files[@]} + 1 )) \
    || fail "other files: $(find "$WORK/names" -type f | head -c 600)"
[[ -f "$WORK/names/folder/W20260003.xls" ]] || fail "no spreadsheet"
end

begin "download of an unknown number, exit code 4"
mkdir -p "$WORK/unknown"
run "$tool" download "$UNKNOWN_NUMBER" "$(windows_path "$WORK/unknown")"
expect_exit 4 "$rc" "unknown number"
[[ "$(strip_cr "$WORK/out")" == "查询下载编号失败（返回码 1003）" ]] || fail "printed '$(strip_cr "$WORK/out")'"
expect_line "$WORK/err" "下载编号不存在"
[[ -z "$(ls -A "$WORK/unknown")" ]] || fail "files written for an unknown number"
end

# Schannel, linked into the static build, checks the site's certificate. The
# upload runs the site's requests over HTTPS, the bucket's plain through the proxy.
https_upload() {
    run_with_input "$DEMO_PASSWORD\\r\\n" "$1" login "$DEMO_USER"
    expect_exit 0 "$rc" "login over HTTPS"
    expect_line "$WORK/out" "登录成功：$DEMO_USER"
    run "$1" upload "$SAMPLES"
    expect_exit 0 "$rc" "upload with the site over HTTPS"
    # The pictures are new to the stand-in only for the first of these cases.
    [[ "$(last_line "$WORK/out")" == "上传完毕：总图片 5，"*"，上传失败 0，"* ]] \
        || fail "summary '$(last_line "$WORK/out")'"
    "$SERVER" --data "$WORK/tls" list-registrations >"$WORK/registrations"
    for name in 红烧排骨.jpg 清蒸鲈鱼.PNG 西湖牛肉羹.jpeg 酸辣汤.Gif; do
        grep -q "^$DEMO_USER	[0-9a-f]\{32\}	$name	" "$WORK/registrations" || fail "$name not registered"
    done
}
set_proxy "$TLS_PORT"

begin "HTTPS site without caFile: certificate refused, exit code 4"
untrusting_tool="$(make_tool untrusting)"
printf '[Server]\r\ndomain=%s\r\n' "$TLS_SITE" >"$WORK/untrusting/config.ini"
run_with_input "$DEMO_PASSWORD\\r\\n" "$untrusting_tool" login "$DEMO_USER"
expect_exit 4 "$rc" "untrusted certificate"
expect_text "$WORK/err" "证书错误："
expect_no_text "$WORK/out" "登录成功"
end

begin "HTTPS site with caFile: login and upload"
https_tool="$(make_tool https)"
cp "$CERTS/ca.pem" "$WORK/https/private-ca.pem"
printf '[Server]\r\ndomain=%s\r\n[Network]\r\ncaFile=private-ca.pem\r\n' "$TLS_SITE" >"$WORK/https/config.ini"
run_with_input "$DEMO_PASSWORD\\r\\n" "$https_tool" login "$DEMO_USER"
if [[ "$rc" == 4 ]] && strip_cr "$WORK/err" | grep -q "^证书错误：.*The issuer certificate could not be found"; then
    # Wine 8's certificate chains do not reach a CA that Qt hands Schannel
    # besides Windows' own store; Windows' store itself works (next case).
    skip "under this Wine Schannel does not find caFile's CA: $(strip_cr "$WORK/err" | tail -n 1)"
else
    https_upload "$https_tool"
fi
end

# The test CA in the Windows certificate store (the registry's Root store):
# what "the system's certificates" are on Windows.
ca_key="HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$(openssl x509 -in "$CERTS/ca.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')"
begin "HTTPS site with the CA in the Windows certificate store: login and upload"
ca_der="$(openssl x509 -in "$CERTS/ca.pem" -outform DER | od -An -tx1 | tr -d ' \n')"
# A serialized certificate: property 32 (the certificate), flags 1, its length, its DER bytes.
bounded wine reg add "$ca_key" /v Blob /t REG_BINARY /d "$(le32 32)$(le32 1)$(le32 $((${#ca_der} / 2)))$ca_der" /f >/dev/null \
    || fail "CA not written to the store"
store_tool="$(make_tool store)"
printf '[Server]\r\ndomain=%s\r\n' "$TLS_SITE" >"$WORK/store/config.ini"
https_upload "$store_tool"
bounded wine reg delete "$ca_key" /f >/dev/null 2>&1 || fail "CA not removed from the store"
set_proxy "$MAIN_PORT"
end

# Wine hands Ctrl+C (SIGINT) to the console control handlers only of a process
# with a console: started from cmd, the tool has cmd's.
begin "Ctrl+C on the console stops the upload, exit code 1"
make_pictures "$WORK/many" "$INTERRUPT_PICTURES"
set_proxy "$SLOW_PORT"
rc=0
: >"$WORK/out"   # emptied here: the background job's own redirection may come late
env --default-signal=INT wine cmd /c "$(windows_path "$tool")" upload "$(windows_path "$WORK/many")" \
    >"$WORK/out" 2>"$WORK/err" </dev/null &
cmd_pid=$!
if wait_for grep -q . "$WORK/out"; then
    tool_pid=""
    for pid in $(pgrep -f 'zamtu-batch\.exe upload'); do
        [[ "$(tr '\0' '\n' <"/proc/$pid/cmdline" | head -n 1)" == *zamtu-batch.exe ]] && tool_pid=$pid
    done
    [[ -n "$tool_pid" ]] && kill -INT "$tool_pid"
fi
wait_ended "$cmd_pid" || rc=$?
expect_exit 1 "$rc" "interrupted upload"
[[ "$(last_line "$WORK/out")" == 上传已停止：* ]] || fail "summary '$(last_line "$WORK/out")'"
(( $(count_lines "$WORK/out" "^已停止	") > 0 )) || fail "no picture stopped"
(( $(count_lines "$WORK/out" "	") == INTERRUPT_PICTURES + 0 )) || fail "not one line per picture"
set_proxy "$MAIN_PORT"
end

# A watch started from cmd, like the Ctrl+C case above: the walk's picture,
# then one moved into the folder while it is watched (the system's change
# notifications tell of it), then Ctrl+C, which ends a watch as done.
begin "a picture found while watching, Ctrl+C ends the watch with exit code 0"
make_pictures "$WORK/watched" 1
rc=0
: >"$WORK/out"
env --default-signal=INT wine cmd /c "$(windows_path "$tool")" upload --watch "$(windows_path "$WORK/watched")" \
    >"$WORK/out" 2>"$WORK/err" </dev/null &
cmd_pid=$!
if wait_for grep -q '菜1.jpg' "$WORK/out"; then
    { cat "$WORK/main/samples/红烧排骨.jpg"; printf 'found while watching'; } >"$WORK/later.part"
    mv "$WORK/later.part" "$WORK/watched/后来的菜.jpg"
    wait_for grep -q '后来的菜.jpg' "$WORK/out" \
        || fail "the picture moved in while watching was not taken: $(strip_cr "$WORK/err" | tail -n 3)"
else
    fail "the walk's picture was not taken: $(strip_cr "$WORK/err" | tail -n 3)"
fi
tool_pid=""
for pid in $(pgrep -f 'zamtu-batch\.exe upload'); do
    [[ "$(tr '\0' '\n' <"/proc/$pid/cmdline" | head -n 1)" == *zamtu-batch.exe ]] && tool_pid=$pid
done
[[ -n "$tool_pid" ]] && kill -INT "$tool_pid"
wait_ended "$cmd_pid" || rc=$?
expect_exit 0 "$rc" "watch ended by Ctrl+C"
(( $(count_lines "$WORK/out" "^上传成功	.*后来的菜.jpg$") == 1 )) || fail "not one result line 上传成功 for the picture moved in"
[[ "$(last_line "$WORK/out")" == 上传已停止：总图片\ 2，* ]] || fail "summary '$(last_line "$WORK/out")'"
end

# On a Wine console (script gives it a terminal) the prompt and the messages are
# console text, and the password typed in Chinese is read without echo.
begin "password typed on the console, hidden"
console_tool="$(make_tool console)"
rc=0
# The password is typed once the prompt shows, however long Wine takes to
# start (typed earlier, it was lost and the tool waited for it for ever); a
# console that still waits after CONSOLE_SECONDS fails the case.
asked() { sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$WORK/console.log" 2>/dev/null | grep -qF "密码："; }
: >"$WORK/console.log"
# The console's input is a pipe held open until the console has ended: at
# the input's end script hangs up the console, and a tool still on its way
# out stayed behind, its single-instance lock keeping the next window away.
mkfifo "$WORK/console.in"
timeout -k 5 "$CONSOLE_SECONDS" \
    script -qec "wine cmd /c '$(windows_path "$console_tool")' login $CHINESE_USER" /dev/null \
    <"$WORK/console.in" >>"$WORK/console.log" 2>&1 &
console_pid=$!
exec 7>"$WORK/console.in"
wait_for asked || true
printf '%s\r' "$CHINESE_PASSWORD" >&7
wait "$console_pid" || rc=$?
exec 7>&-
sed -i 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$WORK/console.log"
expect_exit 0 "$rc" "console login"
expect_text "$WORK/console.log" "密码："
expect_text "$WORK/console.log" "登录成功：$CHINESE_USER"
expect_no_text "$WORK/console.log" "$CHINESE_PASSWORD"
end

begin "login window on Xvfb, Qt's texts in Chinese"
gui_tool="$(make_tool gui)"   # no remembered account: the login window
if start_display gui; then
    wine "$gui_tool" >"$WORK/gui.log" 2>&1 &
    gui_pid=$!
    pids+=("$gui_pid")
    find_login() { window="$(xdotool search --onlyvisible --name '^zamtu-batch$' 2>/dev/null | head -n 1)"; [[ -n "$window" ]]; }
    if wait_for find_login; then
        # The first paint comes a moment after the map, later on a busy machine.
        painted() {
            import -window "$window" "$ARTIFACTS/login-window.png"
            colours="$(identify -format '%k' "$ARTIFACTS/login-window.png")"
            ((colours > 10))
        }
        wait_for painted || fail "the window shows $colours colours only"
        import -window root "$ARTIFACTS/login-screen.png"
        [[ "$(xprop -id "$window" WM_CLASS)" == *'"zamtu-batch.exe"'* ]] || fail "not the tool's window"
        # The static Qt has no translations folder: the catalogue comes from the program itself.
        texts="$(strip_cr "$(log_file)" | grep -F "Qt's texts:" | tail -n 1)"
        [[ "$texts" == *"Qt's texts: \":/translations/qtbase_zh_CN.qm\"" ]] \
            || fail "Qt's Chinese texts not loaded from the program: '${texts:-no line in the log}'"
    else
        fail "no login window"
    fi
    end_window_program "$gui_pid"
    unset DISPLAY
else
    fail "Xvfb did not start"
fi
end

# Without config.ini the window opens on a box whose one button is Qt's
# standard OK. Qt draws its buttons itself, so no property of the window holds
# their text: the box is compared with the same box from a copy whose
# translations/ beside it holds Qt's German texts (found before the built-in
# catalogue), where the button says OK as in English. The folders' names are
# as long: only the button's text sets the boxes apart (the Chinese one is a
# pixel higher).
begin "a standard button with Qt's Chinese texts, not Qt's English"
box_shot() {
    local name="$1" pid
    wine "$WORK/$name/zamtu-batch.exe" >"$WORK/$name.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    find_box() { window="$(xdotool search --onlyvisible --name '^提示$' 2>/dev/null | head -n 1)"; [[ -n "$window" ]]; }
    if wait_for find_box; then
        painted() {
            import -window "$window" "$ARTIFACTS/$name.png"
            colours="$(identify -format '%k' "$ARTIFACTS/$name.png")"
            ((colours > 10))
        }
        wait_for painted || fail "the box of $name shows $colours colours only"
    else
        fail "no box for the missing config.ini of $name"
    fi
    end_window_program "$pid"
}
for name in box-zh box-de; do
    rm -f "$ARTIFACTS/$name.png"
    make_tool "$name" >/dev/null
    rm "$WORK/$name/config.ini"
done
mkdir "$WORK/box-de/translations"
cp "$QT_TRANSLATIONS/qtbase_de.qm" "$WORK/box-de/translations/qtbase_zh_CN.qm"
if start_display box; then
    box_shot box-zh
    box_shot box-de
    unset DISPLAY
    if [[ -f "$ARTIFACTS/box-zh.png" && -f "$ARTIFACTS/box-de.png" ]]; then
        # The lower right corner holds the button and nothing else.
        for name in box-zh box-de; do
            convert "$ARTIFACTS/$name.png" -gravity SouthEast -crop 120x50+0+0 +repage "$WORK/$name-button.png"
        done
        differing="$(compare -metric AE "$WORK/box-zh-button.png" "$WORK/box-de-button.png" null: 2>&1 || true)"
        ((${differing%% *} > 100)) || fail "the button reads as Qt's English one ($differing pixels differ)"
    fi
else
    fail "Xvfb did not start"
fi
end

# The same program on an English and on a Taiwanese Windows: its help in
# their languages, result lines as on a Chinese one, and a box of the window
# titled in English (Qt draws the box's text itself; its title is the
# window's name, which xdotool finds).
begin "on an English or a Taiwanese Windows: help and window in its language, result lines as they were"
LC_MESSAGES=en_US.UTF-8 run "$tool" --help
expect_exit 0 "$rc" "--help in English"
expect_line "$WORK/out" "Usage:"
expect_line "$WORK/out" "  zamtu-batch login USER"
LC_MESSAGES=zh_TW.UTF-8 run "$tool" --help
expect_line "$WORK/out" "  zamtu-batch login 使用者名稱"
run "$tool" upload --dry-run "$SAMPLES"
strip_cr "$WORK/out" | sed '$d' >"$WORK/results-chinese"
LC_MESSAGES=en_US.UTF-8 run "$tool" upload --dry-run "$SAMPLES"
strip_cr "$WORK/out" | sed '$d' >"$WORK/results-english"
[[ -s "$WORK/results-chinese" ]] || fail "no result lines"
cmp -s "$WORK/results-chinese" "$WORK/results-english" || fail "result lines differ: $(diff "$WORK/results-chinese" "$WORK/results-english" | head -c 600)"
[[ "$(last_line "$WORK/out")" == "Dry run finished: "* ]] || fail "summary '$(last_line "$WORK/out")'"
english_tool="$(make_tool english)"
rm "$WORK/english/config.ini"
if start_display english; then
    LC_MESSAGES=en_US.UTF-8 wine "$english_tool" >"$WORK/english.log" 2>&1 &
    english_pid=$!
    pids+=("$english_pid")
    find_notice() { window="$(xdotool search --onlyvisible --name '^Notice$' 2>/dev/null | head -n 1)"; [[ -n "$window" ]]; }
    if wait_for find_notice; then
        painted() {
            import -window "$window" "$ARTIFACTS/english-box.png"
            colours="$(identify -format '%k' "$ARTIFACTS/english-box.png")"
            ((colours > 10))
        }
        wait_for painted || fail "the box shows $colours colours only"
        language="$(strip_cr "$(log_file)" | grep -F "Interface language:" | tail -n 1)"
        [[ "$language" == *'"en"' ]] || fail "the window's language: '${language:-no line in the log}'"
    else
        fail "no box titled Notice for the missing config.ini"
    fi
    end_window_program "$english_pid"
    unset DISPLAY
else
    fail "Xvfb did not start"
fi
end

begin "start at login: checked writes the Run value, unchecked removes it"
# The window programs of the tests before may still be ending in the session.
log_out
# The path as Qt gives the program's own (forward slashes), as the window hands it over.
switch_program="$(windows_path "$WORK/portable/zamtu-batch.exe" | tr '\\' /)"
run "$AUTOSTART_SWITCH" status "$switch_program"
expect_line "$WORK/out" disabled
run "$AUTOSTART_SWITCH" on "$switch_program"
expect_exit 0 "$rc" "checked: $(strip_cr "$WORK/err" | head -c 300)"
expect_line "$WORK/out" enabled
[[ "$(run_value)" == "\"$(windows_path "$WORK/portable/zamtu-batch.exe")\" --background" ]] \
    || fail "Run value '$(run_value)'"
run "$AUTOSTART_SWITCH" status "$switch_program"
expect_line "$WORK/out" enabled
run "$AUTOSTART_SWITCH" off "$switch_program"
expect_exit 0 "$rc" "unchecked: $(strip_cr "$WORK/err" | head -c 300)"
expect_line "$WORK/out" disabled
! bounded wine reg query "$RUN_KEY" /v "$APP_ID" >/dev/null 2>&1 || fail "the Run value is still there"
# Unchecked once more, with nothing to remove.
run "$AUTOSTART_SWITCH" off "$switch_program"
expect_exit 0 "$rc" "unchecked again: $(strip_cr "$WORK/err" | head -c 300)"
expect_line "$WORK/out" disabled
end

# Logging in is Wine's wineboot after the session ended: it starts what the
# Run key names, as Windows does at login. The program starts in the
# background: its icon docked in a real tray host (trayer; Wine's explorer
# holds every program's icon), no window, the folder watched last resumed.
begin "started at login: in the tray, no window, the watched folder's pictures registered"
login_tool="$(make_tool atlogin)"
run_with_input "$DEMO_PASSWORD\\r\\n" "$login_tool" login "$DEMO_USER"
expect_exit 0 "$rc" "login"
make_pictures "$WORK/atlogin-watched" 1
config_folder="$(winepath -u "$(windows_folder LOCALAPPDATA)/zamtu-batch")"
mkdir -p "$config_folder"
printf '[upload]\r\nwatchedFolder=%s\r\n' "$(windows_path "$WORK/atlogin-watched" | tr '\\' /)" >"$config_folder/state.ini"
run "$AUTOSTART_SWITCH" on "$(windows_path "$login_tool" | tr '\\' /)"
expect_line "$WORK/out" enabled
if start_display atlogin; then
    trayer --edge top --align right --widthtype request --height 32 --transparent false \
        >"$WORK/trayer.log" 2>&1 &
    pids+=($!)
    wait_for tray_up || fail "trayer did not start"
    [[ -z "$(tray_icons)" ]] || fail "icons in the tray before the login: $(tray_icons)"
    log_out
    bounded wineboot >/dev/null 2>&1 || fail "wineboot failed"
    if wait_for icon_docked; then
        icon="$(tray_icons | head -n 1)"
        docked() {
            import -window "$icon" "$ARTIFACTS/tray-icon.png"
            colours="$(identify -format '%k' "$ARTIFACTS/tray-icon.png")"
            ((colours > 10))
        }
        wait_for docked || fail "the tray icon shows $colours colours only"
        import -window root -crop 300x60+980+0 "$ARTIFACTS/tray-at-login.png"
    else
        fail "no icon in the tray: $(tail -n 3 "$(log_file)")"
    fi
    # The picture there before the login, then one moved in while in the tray.
    first_md5="$(md5sum "$WORK/atlogin-watched/菜1.jpg" | cut -d ' ' -f 1)"
    registered() {
        "$SERVER" --data "$WORK/main" list-registrations >"$WORK/registrations"
        grep -q "^$DEMO_USER	$1	" "$WORK/registrations"
    }
    wait_for registered "$first_md5" || fail "the watched folder's picture was not registered"
    { cat "$WORK/main/samples/红烧排骨.jpg"; printf 'moved in while in the tray'; } >"$WORK/atlogin.part"
    later_md5="$(md5sum "$WORK/atlogin.part" | cut -d ' ' -f 1)"
    mv "$WORK/atlogin.part" "$WORK/atlogin-watched/后来的菜.jpg"
    wait_for registered "$later_md5" || fail "the picture moved in while in the tray was not registered"
    # xdotool search fails when it finds none.
    shown="$( (xdotool search --onlyvisible --class '^zamtu-batch\.exe$' 2>/dev/null || true) \
        | while read -r id; do xdotool getwindowname "$id"; done)"
    [[ -z "$shown" ]] || fail "windows shown: $shown"
    log_out
    unset DISPLAY
else
    fail "Xvfb did not start"
fi
run "$AUTOSTART_SWITCH" off "$(windows_path "$login_tool" | tr '\\' /)"
expect_line "$WORK/out" disabled
end

if ((installer)); then
    install_dir="$WINEPREFIX/drive_c/Program Files/zamtu-batch"
    installed="$install_dir/bin/zamtu-batch.exe"
    start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Zamtu批量下载工具"
    uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\zamtu-batch'

    begin "silent install"
    rc=0
    bounded wine "$INSTALLER" /S || rc=$?
    expect_exit 0 "$rc" "installer"
    [[ -f "$installed" ]] || fail "no $installed"
    [[ -f "$install_dir/Uninstall.exe" ]] || fail "no uninstaller"
    [[ -f "$start_menu/Zamtu批量下载工具.lnk" ]] || fail "no Start-menu entry"
    bounded wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || fail "not in Programs and Features"
    find "$install_dir" -type f | sort >"$WORK/installed-files"
    end

    local_config="$(windows_folder LOCALAPPDATA)/zamtu-batch"
    system_config="$(windows_folder PROGRAMDATA)/zamtu-batch"
    write_config() {
        mkdir -p "$(winepath -u "$1")"
        printf '[Server]\r\ndomain=%s\r\n' "$2" >"$(winepath -u "$1")/config.ini"
    }

    begin "installed program without config.ini: exit code 2 and the places looked in"
    run "$installed" --version
    expect_exit 0 "$rc" "--version"
    expect_line "$WORK/out" "zamtu-batch $VERSION"
    run "$installed" upload "$SAMPLES"
    expect_exit 2 "$rc" "no config.ini"
    expect_line "$WORK/err" "找不到设置文件 config.ini，已查找："
    # Beside the program first, then per user, then for all users.
    looked_in="$(strip_cr "$WORK/err" | sed -n 's/^  //p')"
    echo "$looked_in" | sed 's/^/    looked in: /'
    # Written as Windows writes paths, with backslashes.
    [[ "$looked_in" != */* ]] || fail "the places are not written with backslashes"
    looked_in="$(echo "$looked_in" | tr '\\' /)"
    expected="$(winepath -w "$install_dir/bin" | tr '\\' /)/config.ini
$local_config/config.ini
$system_config/config.ini"
    [[ "$(echo "$looked_in" | grep -xF -- "$expected")" == "$expected" ]] \
        || fail "not looked in, in this order: $expected"
    end

    begin "installed program: config.ini for all users, database per user"
    write_config "$system_config" http://www.zamtu.test
    run_with_input "$DEMO_PASSWORD\\r\\n" "$installed" login "$DEMO_USER"
    expect_exit 0 "$rc" "login"
    expect_line "$WORK/out" "登录成功：$DEMO_USER"
    # Found in the prefix itself rather than through winepath, one more Wine
    # program that could stumble.
    database="$(find "$WINEPREFIX/drive_c/users" -ipath '*/AppData/Roaming/zamtu-batch/zam.dat' 2>/dev/null | head -n 1)"
    [[ -n "$database" ]] \
        || fail "no database in %APPDATA%\\zamtu-batch; databases in the prefix: $(find "$WINEPREFIX" -name zam.dat 2>/dev/null | tr '\n' ' ')"
    end

    begin "installed program: the per-user config.ini before the one for all users"
    write_config "$local_config" http://www.elsewhere.test
    run_with_input "$DEMO_PASSWORD\\r\\n" "$installed" login "$DEMO_USER"
    expect_exit 4 "$rc" "login at a site the stand-in does not serve: the per-user config.ini read first"
    write_config "$local_config" http://www.zamtu.test
    make_pictures "$WORK/installed-upload" 3
    run "$installed" upload "$(windows_path "$WORK/installed-upload")"
    expect_exit 0 "$rc" "upload"
    [[ "$(last_line "$WORK/out")" == "上传完毕：总图片 3，已经存在 0，上传失败 0，上传成功 3，"* ]] \
        || fail "summary '$(last_line "$WORK/out")'"
    find "$install_dir" -type f | sort | diff "$WORK/installed-files" - >/dev/null \
        || fail "the program wrote into its install folder: $(find "$install_dir" -type f)"
    end

    # The uninstaller copies itself to %TEMP% and returns at once; the copy does
    # the work. wineserver -w waits until every process of the prefix is done.
    begin "silent uninstall, the start at login removed with it"
    # The installed program's start at login checked, as its check box writes it;
    # another program's value under the same key must stay.
    run "$AUTOSTART_SWITCH" on "$(windows_path "$installed" | tr '\\' /)"
    expect_line "$WORK/out" enabled
    [[ "$(run_value)" == "\"C:\\Program Files\\zamtu-batch\\bin\\zamtu-batch.exe\" --background" ]] \
        || fail "Run value '$(run_value)'"
    bounded wine reg add "$RUN_KEY" /v OtherProgram /t REG_SZ /d 'C:\other.exe' /f >/dev/null || fail "no other Run value"
    rc=0
    bounded wine "$install_dir/Uninstall.exe" /S || rc=$?
    expect_exit 0 "$rc" "uninstaller"
    bounded wineserver -w || fail "the uninstaller's copy did not end"
    ! bounded wine reg query "$RUN_KEY" /v "$APP_ID" >/dev/null 2>&1 || fail "the Run value is left: '$(run_value)'"
    bounded wine reg query "$RUN_KEY" /v OtherProgram >/dev/null 2>&1 || fail "another program's Run value was removed"
    bounded wine reg delete "$RUN_KEY" /v OtherProgram /f >/dev/null 2>&1 || true
    [[ ! -e "$install_dir" ]] || fail "left behind: $(find "$install_dir")"
    [[ ! -e "$start_menu" ]] || fail "Start-menu entries left"
    ! bounded wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "still in Programs and Features"
    end
fi

echo "Screenshots in $ARTIFACTS"
if ((failures)); then
    echo "$failures Wine test(s) failed"
    exit 1
fi
echo "All Wine tests passed"
