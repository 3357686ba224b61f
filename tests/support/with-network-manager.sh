#!/usr/bin/env bash
# with-network-manager.sh COMMAND [ARGUMENT...]: runs COMMAND with a system bus
# of its own (DBUS_SYSTEM_BUS_ADDRESS), never the machine's, on which
# python3-dbusmock's NetworkManager template stands in for NetworkManager: Qt's
# network information reads it as it reads the real one. The test switches the
# connection between metered and not with the mock's SetProperty on the
# manager's Metered. COMMAND's exit code is this script's.
set -euo pipefail

# How long the bus and the mock may take to appear.
readonly WAIT_TENTHS=100
# Debian's interpreter, which holds python3-dbusmock, whatever python3 the PATH finds first.
readonly PYTHON=/usr/bin/python3

"$PYTHON" -c 'import dbusmock' 2>/dev/null \
    || { echo "with-network-manager.sh: python3-dbusmock is missing: scripts/setup.sh installs it" >&2; exit 1; }

work="$(mktemp -d)"
bus_pid=""
mock_pid=""
stop() {
    local pid
    for pid in $mock_pid $bus_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 143' TERM INT

# A bus as the session's configuration allows, at an address of its own.
dbus-daemon --session --nofork --address="unix:path=$work/system_bus_socket" --print-address=3 \
    3>"$work/address" >"$work/bus.log" 2>&1 &
bus_pid=$!
for ((i = 0; i < WAIT_TENTHS; ++i)); do
    [[ -s "$work/address" ]] && break
    sleep 0.1
done
[[ -s "$work/address" ]] || { echo "with-network-manager.sh: the bus did not start" >&2; cat "$work/bus.log" >&2; exit 1; }
DBUS_SYSTEM_BUS_ADDRESS="$(head -n1 "$work/address")"
export DBUS_SYSTEM_BUS_ADDRESS

"$PYTHON" -m dbusmock --system --template networkmanager >"$work/mock.log" 2>&1 &
mock_pid=$!
has_manager() {
    dbus-send --bus="$DBUS_SYSTEM_BUS_ADDRESS" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.NetworkManager 2>/dev/null | grep -q "boolean true"
}
for ((i = 0; i < WAIT_TENTHS; ++i)); do
    has_manager && break
    sleep 0.1
done
has_manager || { echo "with-network-manager.sh: no NetworkManager on the bus" >&2; cat "$work/mock.log" >&2; exit 1; }
# The template has no Metered of its own: the connection starts as not metered (NM_METERED_NO).
dbus-send --bus="$DBUS_SYSTEM_BUS_ADDRESS" --print-reply --dest=org.freedesktop.NetworkManager \
    /org/freedesktop/NetworkManager org.freedesktop.DBus.Mock.AddProperty \
    string:org.freedesktop.NetworkManager string:Metered variant:uint32:2 >/dev/null

status=0
"$@" || status=$?
exit "$status"
