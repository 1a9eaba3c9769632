#!/usr/bin/env bash
# Extraction benchmark under Wine:
#   bench/run-extraction.sh [ROUNDS]        (default 5)
# Stages up to 200 MB of real files of this machine (from /usr/lib and
# /usr/share; a 50 MB part of them too), builds installers of them with
# mkinstaller, stored and packed, and runs bench/win/extract_bench.cpp in a
# Wine session of its own:
#  - time: a plain copy of the staged files (ReadFile/WriteFile in 64 KiB
#    chunks, and CopyFileA) against the engine's extraction of the stored and
#    the packed installer, and setup.exe's start-up integrity check of each
#    installer, in turn, ROUNDS times; medians and ratios (the check's as a
#    share of its installer's extraction);
#  - memory: the peak working set and pagefile usage of one extraction, for
#    the 200 MB and the 50 MB payload and for 200 MB in the 50 MB payload's
#    files (each four times over, so only the bytes grow), stored and packed,
#    each in a process of its own.
#
# ORV_HOST_BUILD and ORV_WIN64_BUILD choose other build folders (default
# build/bench and build/win64, the presets' folders); BENCH_WORK the folder
# for the staged files and installers (default build/extraction-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

rounds=${1:-5}
host=${ORV_HOST_BUILD:-$root/build/bench}
win64=${ORV_WIN64_BUILD:-$root/build/win64}
work=${BENCH_WORK:-$root/build/extraction-bench}
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

echo "extraction bench: building mkinstaller (host, Release), extract_bench and setup.exe (win64)"
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSETUP_BENCH=ON >/dev/null
cmake --build "$host" --target mkinstaller -j "$jobs" >/dev/null
cmake -S . -B "$win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$win64" --target extract_bench -j "$jobs" >/dev/null
# The stub only sits in front of the archive; the bench program stands in
# when setup.exe does not build.
stub=$win64/app/setup.exe
if ! cmake --build "$win64" --target setup -j "$jobs" >/dev/null 2>&1; then
  stub=$win64/bench/win/extract_bench.exe
  echo "extraction bench: setup.exe did not build; extract_bench.exe is the stub"
fi

stage() {  # stage SIZE_MB FOLDER
  rm -rf "$2"
  mkdir -p "$2/files"
  python3 bench/stage-payload.py "$1" "$2"
}

mkdir -p "$work"
for size in 50 200; do
  echo "extraction bench: staging $size MB"
  stage "$size" "$work/p$size"
  for kind in stored packed; do
    flag=; [[ $kind == stored ]] && flag=--store
    "$host/tools/mkinstaller" "$work/p$size/product.ini" --stub "$stub" \
      --output "$work/$kind$size.exe" $flag >/dev/null
  done
done
# 200 MB in the 50 MB payload's files, each four times over: the same
# directory, four times the bytes.
echo "extraction bench: staging the 50 MB files four times over"
rm -rf "$work/p50x4"
cp -r "$work/p50" "$work/p50x4"
find "$work/p50x4/files" -type f -exec sh -c 'for f; do cat "$f" "$f" "$f" "$f" >"$f.4" && mv "$f.4" "$f"; done' sh {} +
for kind in stored packed; do
  flag=; [[ $kind == stored ]] && flag=--store
  "$host/tools/mkinstaller" "$work/p50x4/product.ini" --stub "$stub" \
    --output "$work/${kind}50x4.exe" $flag >/dev/null
done
ls -l "$work"/*.exe

# Wine sees the whole Unix tree as drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
scripts/with-wine.sh "$work/wineprefix" -- bash -c '
  bench=$1 rounds=$2 files=$3; shift 3
  echo; echo "== time, 200 MB payload"
  "${WINELOADER:-wine}" "$bench" time "$rounds" "$files" stored="$1" packed="$2"
  for p in "$@"; do
    echo; echo "== memory, $p"
    "${WINELOADER:-wine}" "$bench" memory "$p"
  done
' bash "$win64/bench/win/extract_bench.exe" "$rounds" "$(winpath "$work/p200/files")" \
  "$(winpath "$work/stored200.exe")" "$(winpath "$work/packed200.exe")" \
  "$(winpath "$work/stored50.exe")" "$(winpath "$work/packed50.exe")" \
  "$(winpath "$work/stored50x4.exe")" "$(winpath "$work/packed50x4.exe")"
