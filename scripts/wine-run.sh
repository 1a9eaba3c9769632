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
if [[ ${WINE_SESSION_PREFIX:-} == "$(cd "$prefix_dir" && pwd)" && -n ${DISPLAY:-} ]]; then
  exec wine "$@"
fi
exec "$here/with-wine.sh" "$prefix_dir" -- wine "$@"
