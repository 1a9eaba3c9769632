#!/usr/bin/env bash
# The test command: installs what is missing, checks the formatting, builds
# host, win64 and win32 (and the benchmarks and fuzz targets, without running
# them), runs the native tests and the Windows tests under Wine, and weighs
# the i686 setup.exe against its limit.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
scripts/check-format.sh

jobs=$(nproc)
for preset in host win64 win32; do
  # win32 afresh: a folder from before it built only the image kept the POSIX
  # thread model's compilers (a fresh configure of it takes seconds).
  fresh=()
  [[ $preset == win32 ]] && fresh=(--fresh)
  cmake --preset "$preset" "${fresh[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# The benchmarks and fuzz targets are built, not run, so they cannot rot.
for preset in bench fuzz; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

ctest --preset host -j "$jobs"
scripts/with-wine.sh build/win64/wineprefix -- ctest --preset win64

# The shipped image stays within 128 KiB.
scripts/check-image.sh --limit 131072 build/win32/app/setup.exe
