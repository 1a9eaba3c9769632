#!/usr/bin/env bash
# Progress benchmark under Wine:
#   bench/run-progress.sh [FILES]          (default 30000)
# Stages FILES small files (100 to 4,000 bytes each, 300 folders), builds an
# installer of them with mkinstaller and runs bench/win/progress_bench.cpp in
# a Wine session of its own: the install runs with /passive, and the
# installing page's progress bar is read from outside (PBM_GETPOS) every
# 50 ms until it ends: its position over time, and when it reached 1, 25,
# 50, 75 and 90 %. With ORV_BASELINE_STUB naming another build's setup.exe,
# an installer with that program is measured the same way first.
#
# ORV_HOST_BUILD and ORV_WIN64_BUILD choose other build folders (default
# build/bench and build/win64); BENCH_WORK the folder for the staged files
# and installers (default build/progress-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

count=${1:-30000}
host=${ORV_HOST_BUILD:-$root/build/bench}
win64=${ORV_WIN64_BUILD:-$root/build/win64}
work=${BENCH_WORK:-$root/build/progress-bench}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

echo "progress bench: building mkinstaller (host, Release), setup.exe and progress_bench (win64)"
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSETUP_BENCH=ON >/dev/null
cmake --build "$host" --target mkinstaller -j "$jobs" >/dev/null
cmake -S . -B "$win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$win64" --target setup progress_bench -j "$jobs" >/dev/null

echo "progress bench: staging $count small files"
rm -rf "$work/payload"
mkdir -p "$work/payload/files"
python3 - "$work/payload" "$count" <<'PY'
import os, random, sys
out, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(29)
for i in range(count):
    folder = os.path.join(out, 'files', f'part{i % 300:03d}')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f'file{i:05d}.txt'), 'wb') as f:
        f.write(rng.randbytes(rng.randint(100, 4000)))
with open(os.path.join(out, 'files', 'main.exe'), 'wb') as f:
    f.write(open('/usr/bin/true', 'rb').read())
with open(os.path.join(out, 'product.ini'), 'w') as ini:
    ini.write('[product]\nname = Progress Bench\nversion = 1.0\nmain_exe = main.exe\n'
              'default_folder = \\Progress Bench\nfiles = files\n')
PY
installers=()
if [[ -n ${ORV_BASELINE_STUB:-} ]]; then
  "$host/tools/mkinstaller" "$work/payload/product.ini" --stub "$ORV_BASELINE_STUB" \
    --output "$work/baseline.exe" >/dev/null
  installers+=("$work/baseline.exe")
fi
"$host/tools/mkinstaller" "$work/payload/product.ini" --stub "$win64/app/setup.exe" \
  --output "$work/progress.exe" >/dev/null
installers+=("$work/progress.exe")

winpath() { printf 'Z:%s' "${1//\//\\}"; }
for installer in "${installers[@]}"; do
  rm -rf "$work/wineprefix"
  echo; echo "== $(basename "$installer")"
  scripts/with-wine.sh "$work/wineprefix" -- bash -c '"${WINELOADER:-wine}" "$@"' bash \
    "$win64/bench/win/progress_bench.exe" "$(winpath "$installer")" 'C:\Progress Bench'
done
