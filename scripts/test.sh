#!/usr/bin/env bash
# The test command: installs what is missing, builds host, win64 and win32,
# runs the native tests and the Windows tests under Wine. The i686 build is
# compiled and linked, and its image size reported, but never run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh

jobs=$(nproc)
for preset in host win64 win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

ctest --preset host -j "$jobs"
scripts/with-wine.sh build/win64/wineprefix -- ctest --preset win64

scripts/check-image.sh build/win32/app/setup.exe
