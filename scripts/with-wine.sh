#!/usr/bin/env bash
# Runs one command inside a Wine session of its own:
#   with-wine.sh PREFIX_DIR -- COMMAND [ARGS...]
# The session is a prefix under PREFIX_DIR (HOME points into it too, so the
# prefix's Desktop and Documents links never reach the real home), Xvfb on a
# free display when DISPLAY is unset, and one persistent wineserver. Both
# background servers get their output sent away and are stopped by pid, so the
# caller's pipes close and the command returns.
set -uo pipefail

prefix_dir=$1; shift
[[ ${1:-} == -- ]] && shift

mkdir -p "$prefix_dir/home"
export WINEPREFIX=$(cd "$prefix_dir" && pwd)
export HOME=$WINEPREFIX/home
export WINEDEBUG=-all
# No debugger on a crash: the program ends with its fault at once (an emulated
# winedbg waits for ever, holding the test's output open).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
export WINE_SESSION_PREFIX=$WINEPREFIX
# The 64-bit loader, started directly: with wine32 installed the `wine`
# launcher starts the (emulated) 32-bit loader first, which only hands an
# x86_64 program on. The 64-bit loader hands a 32-bit program to the 32-bit
# loader itself.
if [[ -z ${WINELOADER:-} && -x /usr/lib/wine/wine64 ]]; then
  export WINELOADER=/usr/lib/wine/wine64
fi
wine=${WINELOADER:-wine}

xvfb_pid=
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    wineserver -k >/dev/null 2>&1 || true
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [[ -z ${DISPLAY:-} ]]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
  export DISPLAY=:$(tr -d '[:space:]' <"$display_file")
  rm -f "$display_file"
fi

# A new prefix takes a while to create; do it once, before anything is timed.
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
fi

wineserver -p -f >/dev/null 2>&1 &
server_pid=$!
# Wine's own system processes (services, devices) start with the first program
# and outlive it; start them here, with their output sent away, so they never
# hold a test's output pipe open.
"$wine" cmd /c exit >/dev/null 2>&1 </dev/null || true

"$@"
