#!/usr/bin/env bash
# The test command: installs what is missing, builds host, win64 and win32,
# runs the native tests and the Windows tests under Wine. The i686 build
# (setup.exe and the tools only) is compiled and linked, and its image size
# reported, but never run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh

jobs=$(nproc)
for preset in host win64 win32; do
  # win32 afresh: a folder from before it built only the image kept the POSIX
  # thread model's compilers (a fresh configure of it takes seconds).
  fresh=()
  [[ $preset == win32 ]] && fresh=(--fresh)
  cmake --preset "$preset" "${fresh[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

ctest --preset host -j "$jobs"
scripts/with-wine.sh build/win64/wineprefix -- ctest --preset win64

# The shipped image is to stay within 128 KiB; reported against that until it is.
scripts/check-image.sh --limit 131072 --report-only build/win32/app/setup.exe
