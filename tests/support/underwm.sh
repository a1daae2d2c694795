#!/usr/bin/env bash
# Runs a program on a display of its own (Xvfb) with a window manager (openbox), as a desktop
# session would: windows are mapped, framed and composed by a real X server, which the offscreen
# platform of the other tests never does. Usage: underwm.sh program [arguments]
set -u
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "underwm.sh: $tool is missing (run scripts/setup)" >&2; exit 1; }
done
work="$(mktemp -d)"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
if [ ! -s "$work/display" ]; then
  echo "underwm.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2
  kill "$xvfb" 2>/dev/null; rm -rf "$work"; exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >"$work/wm.log" 2>&1 &
wm=$!
# The window manager has taken the screen once it announces itself on the root window.
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
# The display stands alone: no session bus of whoever runs the tests.
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
rm -rf "$work"
exit $rc
