#!/usr/bin/env bash
# The Wine harness of the Windows tests and of the run command.
#
#   wine-harness.sh start STATE_DIR DISPLAY_NUMBER TESTDATA_DIR [EXE...]
#       Makes STATE_DIR/prefix afresh from a cached template prefix, cuts it off from the host's
#       files (no Z: drive, user folders that are real folders inside the prefix), starts Xvfb on
#       :DISPLAY_NUMBER and a persistent wineserver, copies the given executables to C:\ostrivex and
#       the test data (when present) to C:\testdata. Fails loudly when Wine or Xvfb cannot start.
#       OX_WINE_LOADER names the loader the tests use (default the 64-bit one); the start checks
#       that it runs a program in the prefix. With /usr/lib/wine/wine, 32-bit programs run in the
#       64-bit prefix as WOW64 processes, as on 64-bit Windows.
#       Every Wine process of the run finds stand-ins for the host's browsers and xdg-open first on
#       its PATH (STATE_DIR/host-guard), which only record their call in STATE_DIR/host-guard.log.
#   wine-harness.sh stop STATE_DIR
#       Stops the wineserver and Xvfb of that state folder. The prefix stays for inspection until the
#       next start.
#   wine-harness.sh host-untouched STATE_DIR
#       Fails, with what was asked, when any stand-in of the host's browsers was called in the run.
#   wine-harness.sh prefix PREFIX_DIR
#       Only makes a sealed prefix (used by the run command).
set -euo pipefail

WINE=/usr/lib/wine/wine64
WINE32=/usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver
LOADER=${OX_WINE_LOADER:-$WINE}
export WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix; winebrowser (ShellExecute's road to the
# host's xdg-open and browser) and winemenubuilder (which writes menu entries and file associations
# into the host's home, also while wineboot makes the template) never start. The same is kept in
# every prefix's registry (seal_prefix), for the processes started without this environment.
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe,winemenubuilder.exe=d"
# What Wine's winebrowser tries, in its order, and what else would open a page or a mail on the host.
HOST_PROGRAMS="xdg-open xdg-email x-www-browser www-browser sensible-browser firefox chromium
  chromium-browser google-chrome konqueror mozilla netscape galeon opera dillo thunderbird
  mozilla-thunderbird evolution kmail"

die() { echo "wine-harness: $*" >&2; exit 1; }

template_dir() {
  local cache=${OSTRIVEX_CACHE:-$HOME/.cache/ostrivex}
  local version
  version=$("$WINE" --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' '_') || die "cannot run $WINE"
  # With 32-bit Wine installed, wineboot also fills the prefix's 32-bit half (syswow64, the
  # 32-bit registry view): a template made without it would not do.
  local halves=win64
  [ -x "$WINE32" ] && halves=wow64
  echo "$cache/wine-template-$version-$halves"
}

make_template() {
  local tpl=$1
  [ -f "$tpl/.ox-ready" ] && return 0
  mkdir -p "$(dirname "$tpl")"
  local tmp="$tpl.tmp.$$"
  rm -rf "$tmp"
  echo "wine-harness: creating the template prefix (once)" >&2
  WINEPREFIX="$tmp" "$WINE" wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX="$tmp" "$WINESERVER" -w || true
  [ -f "$tmp/system.reg" ] || die "wineboot did not create a prefix in $tmp"
  touch "$tmp/.ox-ready"
  rm -rf "$tpl"
  mv "$tmp" "$tpl"
}

# Removes every road from the prefix to the host's own files.
seal_prefix() {
  local prefix=$1
  # Drive Z: is the host's root; other drive links are not ours either.
  find "$prefix/dosdevices" -maxdepth 1 -type l ! -name 'c:' -delete
  # The user folders (Desktop, Documents, ...) are links to $HOME in a fresh prefix.
  while IFS= read -r -d '' link; do
    rm -f "$link"
    mkdir -p "$link"
  done < <(find "$prefix/drive_c" -type l -print0)
  # Never let Wine refresh the prefix (a refresh re-creates the links).
  echo disable > "$prefix/.update-timestamp"
  # No road to the host's programs, whatever environment a process starts with: winebrowser (the
  # shell's handler of http:, mailto: and web files) and winemenubuilder disabled (an empty load
  # order), and no file associations exported to the host's desktop.
  cat >> "$prefix/user.reg" <<'REG'

[Software\\Wine\\DllOverrides]
"winebrowser.exe"=""
"winemenubuilder.exe"=""

[Software\\Wine\\FileOpenAssociations]
"Enable"="N"
REG
  grep -q '^"winebrowser.exe"=""$' "$prefix/user.reg" || die "winebrowser is not disabled in $prefix/user.reg"
  local left
  left=$(find "$prefix/drive_c" "$prefix/dosdevices" -type l ! -path "$prefix/dosdevices/c:" | head -n 3)
  [ -z "$left" ] || die "links out of the prefix remain: $left"
  [ "$(readlink "$prefix/dosdevices/c:")" = "../drive_c" ] || die "drive C: of the prefix is not its drive_c"
}

# Gives the prefix the values a clean Windows has where Wine's set-up differs and the scanner
# would rightly flag Wine's: wine.inf switches UAC off (EnableLUA 0), which no clean Windows from
# Vista on ships and which Windows 2000 and XP do not have at all. Wine itself never reads it.
# Windows keeps its services and control settings in ControlSet001, which CurrentControlSet
# stands for; Wine has only CurrentControlSet. A copy under the numbered name lets the scanners of
# the numbered control sets meet the prefix's own services, as they would on Windows.
windows_defaults() {
  local prefix=$1
  sed -i 's/^"EnableLUA"=dword:00000000$/"EnableLUA"=dword:00000001/' "$prefix/system.reg"
  if grep -q '^"EnableLUA"=dword:00000000$' "$prefix/system.reg"; then
    die "EnableLUA is still 0 in $prefix/system.reg"
  fi
  if ! grep -q '^\[System\\\\ControlSet001' "$prefix/system.reg"; then
    awk -v from='[System\\\\CurrentControlSet' -v to='[System\\\\ControlSet001' '
         /^\[/ { copying = index($0, from) == 1; if (copying) { print to substr($0, length(from) + 1); next } }
         copying { print }' \
      "$prefix/system.reg" > "$prefix/controlset001.reg"
    printf '\n' >> "$prefix/system.reg"
    cat "$prefix/controlset001.reg" >> "$prefix/system.reg"
    rm -f "$prefix/controlset001.reg"
    grep -q '^\[System\\\\ControlSet001\\\\Services' "$prefix/system.reg" ||
      die "no ControlSet001 services in $prefix/system.reg"
  fi
}

# The Windows version the prefix reports, checked rather than left to what this Wine happens to
# make, since tests expect Windows 7 SP1 workstation (6.1.7601). Wine reads it from these values of
# the prefix's registry while no "Version" is set under Software\\Wine; Wine 8's own "win7" setting
# would report a server (Windows Server 2008 R2), so none is set. A single program can be given
# another version under Software\\Wine\\AppDefaults\\<its file name> (tests/support/windows_version_win.h).
pin_windows_version() {
  local prefix=$1 value
  for value in '"CurrentVersion"="6.1"' '"CurrentBuildNumber"="7601"' '"CSDVersion"="Service Pack 1"' \
               '"ProductType"="WinNT"'; do
    grep -qxF "$value" "$prefix/system.reg" || die "the prefix is not Windows 7 SP1: no $value in $prefix/system.reg"
  done
  if awk '/^\[/ { wine = index($0, "[Software\\\\Wine]") == 1 } wine && /^"Version"=/ { found = 1 } END { exit !found }' \
       "$prefix/user.reg"; then
    die "the prefix's user settings choose a Windows version of their own ($prefix/user.reg)"
  fi
}

# Stand-ins for the host's browsers: a call from the run is recorded, nothing is opened.
make_host_guard() {
  local state=$1 program
  rm -rf "$state/host-guard" "$state/host-guard.log"
  mkdir -p "$state/host-guard"
  for program in $HOST_PROGRAMS; do
    printf '#!/bin/sh\necho "%s $*" >> "%s"\nexit 0\n' "$program" "$state/host-guard.log" > "$state/host-guard/$program"
    chmod +x "$state/host-guard/$program"
  done
}

new_prefix() {
  local prefix=$1 tpl
  tpl=$(template_dir)
  make_template "$tpl"
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  cp -a "$tpl" "$prefix"
  rm -f "$prefix/.ox-ready"
  seal_prefix "$prefix"
  windows_defaults "$prefix"
  pin_windows_version "$prefix"
}

start_xvfb() {
  local display=$1 pidfile=$2
  command -v Xvfb >/dev/null || die "Xvfb is not installed (scripts/install-deps.sh)"
  if [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; then
    die "display :$display is already in use; set another with -DOX_TEST_DISPLAY=N"
  fi
  setsid Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  echo $! > "$pidfile"
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && return 0
    kill -0 "$(cat "$pidfile")" 2>/dev/null || die "Xvfb :$display exited at start"
    sleep 0.1
  done
  die "Xvfb :$display did not come up"
}

stop_state() {
  local state=$1
  if [ -d "$state/prefix" ]; then
    WINEPREFIX="$state/prefix" "$WINESERVER" -k >/dev/null 2>&1 || true
  fi
  if [ -f "$state/xvfb.pid" ]; then
    local pid
    pid=$(cat "$state/xvfb.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -f "$state/xvfb.pid"
  fi
}

cmd=${1:-}
case "$cmd" in
  start)
    [ $# -ge 4 ] || die "usage: $0 start STATE_DIR DISPLAY_NUMBER TESTDATA_DIR [EXE...]"
    state=$2; display=$3; testdata=$4; shift 4
    [ -x "$WINE" ] || die "$WINE not found (scripts/install-deps.sh installs wine64)"
    mkdir -p "$state"
    stop_state "$state"
    new_prefix "$state/prefix"
    start_xvfb "$display" "$state/xvfb.pid"
    make_host_guard "$state"
    # The wineserver and the services it starts (the driver host among them) see the stand-ins too.
    export WINEPREFIX="$state/prefix" DISPLAY=":$display" PATH="$state/host-guard:$PATH"
    # One wineserver for the whole run: every Wine process after this starts faster.
    setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1 || die "wineserver did not start"
    [ -x "$LOADER" ] || die "$LOADER not found (scripts/install-deps.sh)"
    # With the 32-bit loader this is the 32-bit cmd.exe of syswow64.
    out=$("$LOADER" cmd /c echo ox-wine-ok 2>/dev/null | tr -d '\r') || true
    [ "$out" = "ox-wine-ok" ] || die "$LOADER cannot run a program in $WINEPREFIX (got: '$out')"
    mkdir -p "$WINEPREFIX/drive_c/ostrivex"
    for exe in "$@"; do
      [ -f "$exe" ] || die "missing executable $exe"
      cp "$exe" "$WINEPREFIX/drive_c/ostrivex/"
    done
    if [ -d "$testdata" ]; then
      cp -r "$testdata" "$WINEPREFIX/drive_c/testdata"
    fi
    echo "wine-harness: prefix $WINEPREFIX, display :$display"
    ;;
  stop)
    [ $# -eq 2 ] || die "usage: $0 stop STATE_DIR"
    stop_state "$2"
    ;;
  host-untouched)
    [ $# -eq 2 ] || die "usage: $0 host-untouched STATE_DIR"
    [ -d "$2/host-guard" ] || die "no stand-ins in $2/host-guard: the run did not start through this harness"
    if [ -s "$2/host-guard.log" ]; then
      echo "wine-harness: the run called the host's programs (through winebrowser or a like road):" >&2
      cat "$2/host-guard.log" >&2
      exit 1
    fi
    echo "wine-harness: no host program was called"
    ;;
  prefix)
    [ $# -eq 2 ] || die "usage: $0 prefix PREFIX_DIR"
    new_prefix "$2"
    ;;
  *)
    die "usage: $0 start|stop|host-untouched|prefix ..."
    ;;
esac
