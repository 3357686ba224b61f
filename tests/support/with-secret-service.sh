#!/usr/bin/env bash
# with-secret-service.sh MODE COMMAND [ARGUMENT...]: runs COMMAND in a home of
# its own (HOME, XDG_*), so that neither it nor the programs it starts ever
# reach the member's own session bus or keyring, with one of these keychains:
#
#   keyring  a session bus of its own (dbus-run-session) with gnome-keyring's
#            Secret Service, its login keyring unlocked with a test password
#   none     no session bus at all
#   locked   a session bus of its own on which the Secret Service starts when
#            asked, but has no keyring it may open (no prompt can be shown)
#   stalled  a session bus of its own whose Secret Service is stopped: it owns
#            its name but never answers
#
# COMMAND's exit code is this script's. ZAMTU_TEST_KEYCHAIN holds MODE.
set -euo pipefail

readonly TEST_PASSWORD="zamtu-test-keyring"
# How long the Secret Service may take to appear on the bus.
readonly SERVICE_WAIT_TENTHS=100

mode="${1:?usage: with-secret-service.sh keyring|none|locked|stalled COMMAND...}"
shift

bus_has_name() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

name_owner_pid() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" | awk '/uint32/ { print $2 }'
}

# Inside the bus: start the service the mode wants, run the command, end the service.
if [[ "$mode" == --inside ]]; then
    mode="$1"
    shift
    daemon_pid=""
    if [[ "$mode" == keyring || "$mode" == stalled ]]; then
        printf '%s' "$TEST_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        for ((i = 0; i < SERVICE_WAIT_TENTHS; ++i)); do
            bus_has_name org.freedesktop.secrets && break
            sleep 0.1
        done
        bus_has_name org.freedesktop.secrets || { echo "with-secret-service.sh: no Secret Service on the bus" >&2; exit 1; }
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

case "$mode" in
keyring | none | locked | stalled) ;;
*)
    echo "with-secret-service.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac

home="$(mktemp -d "${TMPDIR:-/tmp}/zamtu-keychain.XXXXXX")"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" ZAMTU_TEST_KEYCHAIN="$mode"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
# No prompt may open on a display: it would wait for a member who is not there.
[[ "$mode" == keyring ]] || unset DISPLAY WAYLAND_DISPLAY

status=0
if [[ "$mode" == none ]]; then
    "$@" || status=$?
else
    # The bus's own chatter (its file-descriptor limit, services it starts) is no test output.
    dbus-run-session -- "$0" --inside "$mode" "$@" 2> >(grep -v -E '^dbus-daemon\[[0-9]+\]' >&2) || status=$?
fi
exit "$status"
