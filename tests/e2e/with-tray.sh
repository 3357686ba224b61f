#!/usr/bin/env bash
# with-tray.sh [--no-tray] COMMAND...: runs COMMAND on an Xvfb display of its
# own with a tray host (trayer) on it, as a desktop with a panel has; DISPLAY
# names it. Both are stopped when the command ends; its exit code is the
# script's. With --no-tray the display has no tray host: COMMAND starts one
# when it wants one, as a desktop still starting does.
set -euo pipefail

tray=1
if [[ "${1:-}" == --no-tray ]]; then
    tray=0
    shift
fi

for program in Xvfb trayer xwininfo; do
    command -v "$program" >/dev/null || { echo "$program is missing: scripts/setup.sh installs it" >&2; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
trayer_pid=""
stop() {
    local pid
    for pid in $trayer_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 143' TERM INT

# Xvfb picks a free display itself and writes its number to the file.
Xvfb -displayfd 3 -screen 0 1280x900x24 -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

status=0
if ((!tray)); then
    "$@" || status=$?
    exit "$status"
fi

trayer --edge top --align right --widthtype request --height 32 --transparent false \
    >"$work/trayer.log" 2>&1 &
trayer_pid=$!
# The tray is there once trayer's panel window is.
for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"panel": ("panel" "trayer")' && break
    sleep 0.1
done
xwininfo -root -tree | grep -q '"panel": ("panel" "trayer")' || { echo "trayer did not start" >&2; exit 1; }

"$@" || status=$?
exit "$status"
