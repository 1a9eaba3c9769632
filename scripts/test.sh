#!/usr/bin/env bash
# The test command: installs what is missing, checks the formatting, builds
# host, win64, win32 and win32-tests (and the benchmarks and fuzz targets,
# without running them), runs the native tests and the Windows tests under
# Wine on both Windows builds, and weighs the i686 setup.exe against its
# limit. The x86_64 tests drive their own build's setup.exe; the i686 tests
# (32-bit test programs, run under qemu's i386 emulation) drive the shipped
# image of the win32 preset, and report the time they took.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
scripts/check-format.sh

jobs=$(nproc)
for preset in host win64 win32 win32-tests; do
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

# The Windows suites of the two builds share nothing (each its own prefix,
# wineserver and display), so they run side by side; each prints its output
# when it is done.
logs=$(mktemp -d)
start=$SECONDS
scripts/with-wine.sh build/win64/wineprefix -- ctest --preset win64 >"$logs/win64" 2>&1 &
win64_pid=$!
win32_status=0
scripts/with-wine.sh build/win32-tests/wineprefix -- ctest --preset win32-tests >"$logs/win32" 2>&1 ||
  win32_status=$?
win32_time=$((SECONDS - start))
win64_status=0
wait "$win64_pid" || win64_status=$?
cat "$logs/win64"
cat "$logs/win32"
rm -rf "$logs"
echo "test: the x86_64 and i686 (emulated) Wine suites took $((SECONDS - start)) s side by side; i686 alone $win32_time s"
((win64_status == 0 && win32_status == 0)) || exit 1

# The shipped image stays within 160 KiB.
scripts/check-image.sh --limit 163840 build/win32/app/setup.exe
