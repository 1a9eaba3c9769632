#!/usr/bin/env bash
# The builder end to end:  bench/run-builder.sh [ROUNDS] [JOBS...]
# Stages the 200 MB payload of run-extraction.sh (bench/stage-payload.py) and
# builds a packed installer of it with mkinstaller (bench preset) once per
# number of jobs (default 1 and 2), in turn, ROUNDS times (default 3), under
# /usr/bin/time -v: the wall-clock time, the CPU time and the peak resident
# memory of each build, and whether every build gave the same bytes.
#
# ORV_HOST_BUILD chooses another build folder (default build/bench), ORV_STUB
# the bare program image (default: the win32, else the win64 preset's
# setup.exe), BENCH_WORK the folder for the staged files and installers
# (default build/builder-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

rounds=${1:-3}
shift || true
jobs=("$@")
[[ ${#jobs[@]} -gt 0 ]] || jobs=(1 2)
host=${ORV_HOST_BUILD:-$root/build/bench}
work=${BENCH_WORK:-$root/build/builder-bench}
stub=${ORV_STUB:-}
if [[ -z $stub ]]; then
  for candidate in "$root/build/win32/app/setup.exe" "$root/build/win64/app/setup.exe"; do
    [[ -f $candidate ]] && stub=$candidate && break
  done
fi
[[ -n $stub && -f $stub ]] || { echo "builder bench: no setup.exe; build the win32 preset or set ORV_STUB" >&2; exit 1; }

cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSETUP_BENCH=ON >/dev/null
cmake --build "$host" --target mkinstaller >/dev/null
if [[ ! -f $work/p200/product.ini ]]; then
  mkdir -p "$work/p200/files"
  python3 bench/stage-payload.py 200 "$work/p200"
fi

# Fixed time stamps, so that the builds can be compared byte for byte.
export SOURCE_DATE_EPOCH=1700000000
echo "builder bench: $(nproc) processors; $(uptime)"
for ((round = 1; round <= rounds; round++)); do
  for j in "${jobs[@]}"; do
    /usr/bin/time -v "$host/tools/mkinstaller" "$work/p200/product.ini" --stub "$stub" \
      --output "$work/jobs$j.exe" --jobs "$j" 2>"$work/time.txt" >/dev/null
    awk -v j="$j" -v r="$round" -F': ' '
      /Elapsed/ {wall = $2} /User time/ {user = $2} /System time/ {sys = $2}
      /Maximum resident/ {rss = $2}
      END {printf "round %d  --jobs %-3s wall %s  user %ss  sys %ss  peak RSS %.1f MB\n",
           r, j, wall, user, sys, rss / 1024}' "$work/time.txt"
  done
done
first=$work/jobs${jobs[0]}.exe
for j in "${jobs[@]}"; do
  cmp -s "$first" "$work/jobs$j.exe" || { echo "builder bench: --jobs $j gave other bytes" >&2; exit 1; }
done
echo "builder bench: every build gave the same $(stat -c %s "$first") bytes"
