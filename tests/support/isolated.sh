#!/usr/bin/env bash
# isolated.sh [--keychain MODE] COMMAND [ARGUMENT...]: runs one test in a world
# of its own, so that nothing of the machine or of the member running it can
# change its outcome, and it writes nothing outside its own folders:
#
# - a fresh home (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
#   XDG_RUNTIME_DIR), TMPDIR and an empty XDG_CONFIG_DIRS (no config.ini of
#   the machine's for all users), removed afterwards;
# - no display, no desktop and no proxy of the member's (a suite that wants a
#   display starts its own Xvfb);
# - a session bus as MODE says, never the member's and never one autolaunched
#   on a display (dbus-x11's dbus-launch):
#
#   (no MODE) no bus: DBUS_SESSION_BUS_ADDRESS names one that refuses at once
#   none      the same, for the keychain suites that expect no bus
#   keyring   a bus of its own (dbus-run-session) with gnome-keyring's Secret
#             Service, its login keyring unlocked with a test password
#   locked    a bus of its own on which the Secret Service starts when asked,
#             but has no keyring it may open (no prompt can be shown)
#   stalled   a bus of its own whose Secret Service is stopped: it owns its
#             name but never answers
#
# ZAMTU_TEST_KEYCHAIN holds MODE. COMMAND's exit code is this script's.
#
# In a sanitizer build (ctest sets ZAMTU_SANITIZER_REPORT_DIR) the test's
# processes write their reports into a folder of their own below it. When
# its processes left reports and each is LeakSanitizer's own tracer crashing
# at a process's exit (a fault of the tool, not a finding, which fails the
# test or sanitizer_reports all the same), the crash is printed and the test
# runs once more, in a new world; any other report stays and fails.
set -euo pipefail

readonly SELF="${BASH_SOURCE[0]}"
readonly TEST_PASSWORD="zamtu-test-keyring"
# How long the Secret Service may take to appear on the bus.
readonly SERVICE_WAIT_TENTHS=100
# A bus address libdbus cannot parse: a client fails at once and, the
# variable being set, never autolaunches a bus of its own.
readonly NO_BUS="disabled:"

usage() {
    echo "usage: isolated.sh [--keychain keyring|none|locked|stalled] COMMAND..." >&2
    exit 2
}

bus_has_name() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

name_owner_pid() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" | awk '/uint32/ { print $2 }'
}

# --bus MODE COMMAND...: on the test's own bus, the service MODE wants, then COMMAND.
if [[ "${1:-}" == --bus ]]; then
    mode="$2"
    shift 2
    daemon_pid=""
    if [[ "$mode" == keyring || "$mode" == stalled ]]; then
        printf '%s' "$TEST_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        for ((i = 0; i < SERVICE_WAIT_TENTHS; ++i)); do
            bus_has_name org.freedesktop.secrets && break
            sleep 0.1
        done
        bus_has_name org.freedesktop.secrets || { echo "isolated.sh: no Secret Service on the bus" >&2; exit 1; }
        daemon_pid="$(name_owner_pid org.freedesktop.secrets)"
    fi
    [[ "$mode" == stalled ]] && kill -STOP "$daemon_pid"
    status=0
    "$@" || status=$?
    # A stopped service would outlive its bus; a running one ends with it.
    if [[ "$mode" == stalled ]]; then
        kill -KILL "$daemon_pid" 2>/dev/null || true
    fi
    exit "$status"
fi

# --world MODE COMMAND...: a new home, a new bus, COMMAND.
if [[ "${1:-}" == --world ]]; then
    mode="$2"
    shift 2
    world="$(mktemp -d "${TMPDIR:-/tmp}/zamtu-test.XXXXXX")"
    trap 'rm -rf "$world"' EXIT
    mkdir -p "$world/home" "$world/tmp" "$world/system-config"
    mkdir -m 700 "$world/runtime"
    export HOME="$world/home" XDG_CONFIG_HOME="$world/home/.config" XDG_DATA_HOME="$world/home/.local/share" \
        XDG_CACHE_HOME="$world/home/.cache" XDG_RUNTIME_DIR="$world/runtime" TMPDIR="$world/tmp" \
        XDG_CONFIG_DIRS="$world/system-config"
    # The member's desktop: its display, its keyring agents, its theme and proxies.
    unset DISPLAY WAYLAND_DISPLAY XAUTHORITY SESSION_MANAGER GNOME_KEYRING_CONTROL SSH_AUTH_SOCK \
        XDG_CURRENT_DESKTOP XDG_SESSION_TYPE DESKTOP_SESSION QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE \
        http_proxy https_proxy ftp_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY NO_PROXY
    if [[ -n "$mode" ]]; then
        export ZAMTU_TEST_KEYCHAIN="$mode"
    else
        unset ZAMTU_TEST_KEYCHAIN
    fi
    status=0
    if [[ -z "$mode" || "$mode" == none ]]; then
        DBUS_SESSION_BUS_ADDRESS="$NO_BUS" "$@" || status=$?
    else
        unset DBUS_SESSION_BUS_ADDRESS
        # The bus's own chatter (its file-descriptor limit, services it starts) is no test output.
        dbus-run-session -- bash "$SELF" --bus "$mode" "$@" 2> >(grep -v -E '^dbus-daemon\[[0-9]+\]' >&2) \
            || status=$?
    fi
    exit "$status"
fi

mode=""
if [[ "${1:-}" == --keychain ]]; then
    mode="${2:-}"
    shift 2 || usage
    case "$mode" in
    keyring | none | locked | stalled) ;;
    *) usage ;;
    esac
fi
(($#)) || usage

reports="${ZAMTU_SANITIZER_REPORT_DIR:-}"
if [[ -z "$reports" ]]; then
    status=0
    bash "$SELF" --world "$mode" "$@" || status=$?
    exit "$status"
fi

# Every report of this attempt is LeakSanitizer's tracer crash, and nothing else.
only_tracer_crashes() {
    local found=0 report
    for report in "$1"/report.*; do
        [[ -e "$report" ]] || continue
        found=1
        grep -q "^Tracer caught signal" "$report" || return 1
        grep -q "LeakSanitizer has encountered a fatal error" "$report" || return 1
        if grep -q "ERROR: \(AddressSanitizer\|LeakSanitizer\)\|runtime error:" "$report"; then
            return 1
        fi
    done
    ((found))
}

asan="${ASAN_OPTIONS:-}" ubsan="${UBSAN_OPTIONS:-}" lsan="${LSAN_OPTIONS:-}"
for attempt in 1 2; do
    attempt_reports="$(mktemp -d "$reports/test.XXXXXX")"
    # A later option wins: this attempt's reports in a folder of its own.
    export ASAN_OPTIONS="$asan:log_path=$attempt_reports/report" UBSAN_OPTIONS="$ubsan:log_path=$attempt_reports/report" \
        LSAN_OPTIONS="$lsan:log_path=$attempt_reports/report"
    status=0
    bash "$SELF" --world "$mode" "$@" || status=$?
    rmdir "$attempt_reports" 2>/dev/null || true
    if ((attempt == 2)) || ! only_tracer_crashes "$attempt_reports"; then
        break
    fi
    echo "isolated.sh: LeakSanitizer's tracer crashed at a process's exit, a fault of the tool; the test runs once more:" >&2
    cat "$attempt_reports"/report.* >&2
    rm -rf "$attempt_reports"
done
exit "$status"
