#!/usr/bin/env bash
# Installs what is missing, builds the 64-bit program and starts it under Wine in a sealed prefix
# (no drive Z:, user folders inside the prefix). On $DISPLAY when set, else on a virtual display.
# Saves a screenshot and says where; the program keeps running until its window is closed or
# `scripts/run.sh --stop` is called.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
state=$root/build/run
prefix=$state/prefix
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe,winemenubuilder.exe=d"

stop() {
  [ -d "$prefix" ] && "$WINESERVER" -k >/dev/null 2>&1 || true
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    rm -f "$state/xvfb.pid"
  fi
}

if [ "${1:-}" = "--stop" ]; then
  stop
  echo "run: stopped"
  exit 0
fi

scripts/install-deps.sh
scripts/build-sqlite.sh >/dev/null
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target Ostrivex -j "$(nproc)"

stop
mkdir -p "$state"
scripts/wine-harness.sh prefix "$prefix"
mkdir -p "$prefix/drive_c/ostrivex"
cp build/win64/bin/Ostrivex64.exe "$prefix/drive_c/ostrivex/"

if [ -z "${DISPLAY:-}" ]; then
  display=${OX_RUN_DISPLAY:-95}
  [ -e "/tmp/.X11-unix/X$display" ] && { echo "run: display :$display is in use; set OX_RUN_DISPLAY" >&2; exit 1; }
  setsid Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  echo $! > "$state/xvfb.pid"
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  export DISPLAY=":$display"
  echo "run: virtual display $DISPLAY"
fi

# Detached from this shell, so that the command returns while the program runs on.
(cd "$prefix/drive_c/ostrivex" && exec setsid "$WINE" 'C:\ostrivex\Ostrivex64.exe' "$@") \
  </dev/null >"$state/program.log" 2>&1 &
echo "run: Ostrivex64.exe started in $prefix"

# Wait for the main window, then take the screenshot.
for _ in $(seq 1 60); do
  sleep 1
  if xwd -root -display "$DISPLAY" -silent 2>/dev/null | convert xwd:- -format '%[fx:mean]' info: 2>/dev/null | grep -qv '^0$'; then
    break
  fi
done
sleep 3
shot=$state/screenshot.png
xwd -root -display "$DISPLAY" -silent | convert xwd:- "$shot"
echo "run: screenshot saved to $shot"
echo "run: the program keeps running; stop it with: scripts/run.sh --stop"
