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

# The same files every time: sorted walks of both trees, a file from each in
# turn, keeping only names every Windows file system holds (and mkinstaller
# accepts) and no file over 16 MB, until the size is reached.
stage() {  # stage SIZE_MB FOLDER
  rm -rf "$2"
  mkdir -p "$2/files"
  python3 - "$1" "$2" <<'EOF'
import os, re, shutil, sys
limit, out = int(sys.argv[1]) * 1000 * 1000, sys.argv[2]
name_ok = re.compile(r'^[A-Za-z0-9][A-Za-z0-9_+-]*(\.[A-Za-z0-9_+-]+)*$')
devices = {'con', 'prn', 'aux', 'nul'} | {f'{d}{i}' for d in ('com', 'lpt') for i in range(1, 10)}
def usable(part):
    return name_ok.match(part) and part.split('.')[0].lower() not in devices

def walk(top):
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        for f in sorted(files):
            yield os.path.join(folder, f)

taken, seen, total = [], {}, 0
streams = [walk('/usr/lib'), walk('/usr/share')]
while streams and total < limit:
    for s in list(streams):
        for path in s:
            rel = os.path.relpath(path, '/usr')
            parts = rel.split('/')
            if len(rel) > 120 or not all(usable(p) for p in parts):
                continue
            if os.path.islink(path) or not os.path.isfile(path) or not os.access(path, os.R_OK):
                continue
            size = os.path.getsize(path)
            if size > 16 * 1000 * 1000 or total + size > limit:
                continue
            # No two names in one folder that differ only in letter case.
            prefixes = ['/'.join(parts[:i + 1]) for i in range(len(parts))]
            if any(seen.get(p.lower(), p) != p for p in prefixes):
                continue
            for p in prefixes:
                seen[p.lower()] = p
            taken.append((path, rel))
            total += size
            break
        else:
            streams.remove(s)
        if total >= limit:
            break
for path, rel in taken:
    target = os.path.join(out, 'files', rel)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(path, target)
    os.chmod(target, 0o644)
shutil.copyfile('/usr/bin/true', os.path.join(out, 'files', 'main.exe'))
with open(os.path.join(out, 'product.ini'), 'w') as ini:
    ini.write('[product]\nname = Extraction Bench\nversion = 1.0\nmain_exe = main.exe\n'
              'default_folder = \\Extraction Bench\nfiles = files\n')
print(f'staged {len(taken) + 1} files, {total / 1e6:.1f} MB, in {out}')
EOF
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
