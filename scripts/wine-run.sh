#!/usr/bin/env bash
# Runs one Windows program under Wine: wine-run.sh --prefix=DIR PROGRAM [ARGS...]
# Used as the CMake cross-compiling emulator. Inside a session of
# with-wine.sh for the same prefix it runs the program straight away;
# otherwise it makes a session for this one run.
set -uo pipefail

prefix_dir=
if [[ ${1:-} == --prefix=* ]]; then prefix_dir=${1#--prefix=}; shift; fi
[[ -n $prefix_dir ]] || prefix_dir=${WINEPREFIX:-$PWD/wineprefix}
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$prefix_dir"
if [[ ! ${WINE_SESSION_PREFIX:-} == "$(cd "$prefix_dir" && pwd)" || -z ${DISPLAY:-} ]]; then
  exec "$here/with-wine.sh" "$prefix_dir" -- "$here/wine-run.sh" --prefix="$prefix_dir" "$@"
fi

# The loader of the program's own word size: each hands a program of the other
# size on to the other loader, which costs a start of the first (about 3 s for
# the emulated 32-bit loader, 1 s for the 64-bit one).
loader=${WINELOADER:-wine}
if [[ -x /usr/lib/wine/wine && -f ${1:-} ]]; then
  pe=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  machine=$(od -An -t x2 -j $((pe + 4)) -N 2 "$1" | tr -d ' ')
  [[ $machine == 014c ]] && loader=/usr/lib/wine/wine
fi
exec "$loader" "$@"
