#!/usr/bin/env bash
# Uninstall benchmark under Wine, against NSIS:
#   bench/run-uninstall.sh [ROUNDS]        (default 3)
# Stages the 200 MB payload of run-extraction.sh (bench/stage-payload.py),
# builds an installer of it with mkinstaller (stored) and one with makensis
# (Debian's nsis, installed when missing; the 64-bit stub, stored, an
# uninstaller that removes the installed folder with RMDir /r, as NSIS
# scripts do), and in one Wine session installs and uninstalls each in turn,
# ROUNDS times, without a window (/S): wall-clock time of every install and
# uninstall, medians, and the ratio of the uninstalls. Both run the 64-bit
# loader natively (no emulation); each start of a program costs the same.
#
# ORV_HOST_BUILD and ORV_WIN64_BUILD choose other build folders (default
# build/bench and build/win64); BENCH_WORK the folder for the staged files
# and installers (default build/uninstall-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

rounds=${1:-3}
host=${ORV_HOST_BUILD:-$root/build/bench}
win64=${ORV_WIN64_BUILD:-$root/build/win64}
work=${BENCH_WORK:-$root/build/uninstall-bench}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))

if ! command -v makensis >/dev/null; then
  echo "uninstall bench: installing nsis"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q nsis >/dev/null
fi

echo "uninstall bench: building mkinstaller (host, Release) and setup.exe (win64)"
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSETUP_BENCH=ON >/dev/null
cmake --build "$host" --target mkinstaller -j "$jobs" >/dev/null
cmake -S . -B "$win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$win64" --target setup -j "$jobs" >/dev/null

mkdir -p "$work"
if [[ ! -f $work/p200/product.ini ]]; then
  echo "uninstall bench: staging 200 MB"
  rm -rf "$work/p200"
  mkdir -p "$work/p200/files"
  python3 bench/stage-payload.py 200 "$work/p200"
fi
"$host/tools/mkinstaller" "$work/p200/product.ini" --stub "$win64/app/setup.exe" \
  --output "$work/orvalent.exe" --store >/dev/null

cat >"$work/nsis.nsi" <<EOF
Unicode true
Target amd64-unicode
SetCompress off
Name "NSIS Bench"
OutFile "$work/nsis.exe"
InstallDir "C:\\NSISBench"
RequestExecutionLevel admin
Section
  SetOutPath "\$INSTDIR"
  File /r "$work/p200/files/*.*"
  WriteUninstaller "\$INSTDIR\\uninst.exe"
SectionEnd
Section Uninstall
  RMDir /r "\$INSTDIR"
SectionEnd
EOF
makensis -V1 "$work/nsis.nsi"
ls -l "$work/orvalent.exe" "$work/nsis.exe"

winpath() { printf 'Z:%s' "${1//\//\\}"; }
scripts/with-wine.sh "$work/wineprefix" -- bash -c '
  rounds=$1 orvalent=$2 nsis=$3
  wine=${WINELOADER:-wine}
  now() { date +%s.%N; }
  timed() {  # timed NAME COMMAND...: appends the seconds to $NAME
    local start; start=$(now)
    "$@" || echo "  ($1 ended with exit code $?)"
    awk -v a="$(now)" -v b="$start" "BEGIN { print a - b }" >>"$times/$name"
  }
  median() { sort -n "$times/$1" | awk "{ v[NR] = \$1 } END { print v[int((NR + 1) / 2)] }"; }
  times=$(mktemp -d)
  # A folder without blanks: _?= must stand last and unquoted.
  nsisDir="C:\\NSISBench"
  for round in $(seq "$rounds"); do
    name=orvalent-install timed "$wine" "$orvalent" /S
    name=orvalent-uninstall timed "$wine" "C:\\windows\\orvui.exe" -ui main.exe /S
    name=nsis-install timed "$wine" "$nsis" /S
    # _?= runs the uninstaller in place and waits for it (else it copies
    # itself to the temporary folder and returns at once); it leaves itself.
    name=nsis-uninstall timed "$wine" "$nsisDir\\uninst.exe" /S "_?=$nsisDir"
    [[ -e $WINEPREFIX/drive_c/NSISBench/main.exe ]] && echo "  (NSIS left its files)"
    rm -rf "$WINEPREFIX/drive_c/NSISBench"
    echo "round $round:" $(for n in orvalent-install orvalent-uninstall nsis-install nsis-uninstall; do
      printf "%s %.2f s  " "$n" "$(tail -1 "$times/$n")"; done)
  done
  echo
  echo "medians of $rounds:"
  for n in orvalent-install orvalent-uninstall nsis-install nsis-uninstall; do
    printf "  %-20s %6.2f s\n" "$n" "$(median "$n")"
  done
  printf "  uninstall, Orvalent / NSIS: %.2f\n" \
    "$(awk -v a="$(median orvalent-uninstall)" -v b="$(median nsis-uninstall)" "BEGIN { print a / b }")"
  rm -rf "$times"
' bash "$rounds" "$(winpath "$work/orvalent.exe")" "$(winpath "$work/nsis.exe")"
