#!/usr/bin/env bash
# Installer sizes against NSIS, side by side, and install times under Wine:
#   bench/compare-nsis.sh [ROUNDS]          (default 3)
# Four payloads, each built with mkinstaller (compression = lzma, on the
# i686 program image) and with makensis (SetCompressor /SOLID lzma,
# SetCompressorDictSize 64; nsis from Debian, installed when missing):
#  - bench:  200 MB of real files of this machine (bench/stage-payload.py);
#  - small:  20,000 small files (text and binary, 20 to 200 bytes each);
#  - fewmb:  a product of a few MB (programs, libraries and text of this
#            machine);
#  - sample: the sample product of examples/sample (its program staged).
# Then the bench payload's /S install, our x86_64 lzma installer against
# NSIS's amd64-unicode /SOLID lzma installer and our classic one, medians of
# ROUNDS; and mkinstaller's time and peak memory on it with 1 and 2 jobs,
# classic and lzma. BENCH_WORK sets the work folder (default
# build/nsis-bench); ORV_SKIP_INSTALL=1 skips the install times.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-3}
work=${BENCH_WORK:-$root/build/nsis-bench}
host=$root/build/bench
mkdir -p "$work"

if ! command -v makensis >/dev/null; then
  echo "compare-nsis: installing nsis"
  apt-get -o DPkg::Lock::Timeout=600 install -y -q nsis >/dev/null
fi

echo "compare-nsis: building mkinstaller (Release) and the i686 and x86_64 setup.exe"
cmake --preset bench >/dev/null && cmake --build --preset bench --target mkinstaller -j 4 >/dev/null
cmake --preset win32 >/dev/null && cmake --build --preset win32 --target setup -j 4 >/dev/null
cmake --preset win64 >/dev/null && cmake --build --preset win64 --target setup orvdemo -j 4 >/dev/null
stub32=$root/build/win32/app/setup.exe
stub64=$root/build/win64/app/setup.exe

# ------------------------------------------------------------ the payloads
[[ -d $work/bench/files ]] || python3 bench/stage-payload.py 200 "$work/bench" >/dev/null
if [[ ! -d $work/small/files ]]; then
  python3 - "$work/small/files" <<'EOF'
import os, random, sys
out = sys.argv[1]
r = random.Random(5)
words = "setup folder install program value key string table entry name data file".split()
for i in range(20000):
    d = os.path.join(out, f"d{i // 500:02d}")
    os.makedirs(d, exist_ok=True)
    if i % 4 == 0:
        data = bytes(r.randrange(256) for _ in range(r.randrange(20, 120)))
    else:
        data = " ".join(r.choice(words) for _ in range(r.randrange(4, 30))).encode() + b"\r\n"
    with open(os.path.join(d, f"item{i:05d}.{'bin' if i % 4 == 0 else 'txt'}"), "wb") as f:
        f.write(data)
EOF
fi
if [[ ! -d $work/fewmb/files ]]; then
  mkdir -p "$work/fewmb/files/lib" "$work/fewmb/files/doc"
  cp /usr/bin/ninja "$work/fewmb/files/ninja.exe" 2>/dev/null || true
  for f in /usr/lib/x86_64-linux-gnu/libz.so.1 /usr/lib/x86_64-linux-gnu/liblzma.so.5 \
           /usr/lib/x86_64-linux-gnu/libstdc++.so.6; do
    [[ -f $f ]] && cp -L "$f" "$work/fewmb/files/lib/$(basename "$f" | tr -c 'A-Za-z0-9.\n' _)"
  done
  find /usr/share/doc -name copyright | sort | sed -n 1,150p | while read -r f; do
    cp "$f" "$work/fewmb/files/doc/$(echo "${f#/usr/share/doc/}" | tr -c 'A-Za-z0-9.\n' _).txt"
  done
fi
if [[ ! -d $work/sample/files ]]; then
  mkdir -p "$work/sample"
  cp -r examples/sample/files "$work/sample/files"
  cp "$root/build/win64/tests/e2e/orvdemo.exe" "$work/sample/files/orvdemo.exe"
fi

# The main program: the first file at the top of the payload (one is made
# when the payload has none).
main_of() {
  local first; first=$(cd "$1/files" && ls -p | grep -v / | sed -n 1p || true)
  if [[ -z $first ]]; then first=readme.txt; echo "Bench payload" > "$1/files/$first"; fi
  echo "$first"
}

# product.ini for mkinstaller, the .nsi for makensis.
write_product() {  # folder compression
  local main; main=$(main_of "$1")
  cat > "$1/product-$2.ini" <<EOF
[product]
name = Bench $(basename "$1")
version = 1.0
main_exe = $main
default_folder = \\Bench\\$(basename "$1")
compression = $2
files = files
EOF
}
write_nsi() {  # folder target
  cat > "$1/nsis-$2.nsi" <<EOF
Unicode true
Target $2
SetCompressor /SOLID lzma
SetCompressorDictSize 64
Name "Bench"
OutFile "nsis-$2.exe"
InstallDir "\$PROGRAMFILES\\Bench"
RequestExecutionLevel admin
Section
  SetOutPath "\$INSTDIR"
  File /r "files\\*.*"
SectionEnd
EOF
}

size() { stat -c %s "$1"; }
printf "\n%-8s %8s %12s %12s %12s %7s\n" payload files "bytes" "ours lzma" "NSIS lzma" "ratio"
for p in bench small fewmb sample; do
  d=$work/$p
  write_product "$d" lzma
  write_nsi "$d" x86-unicode
  "$host/tools/mkinstaller" "$d/product-lzma.ini" --stub "$stub32" --output "$d/ours-lzma.exe" --jobs 2 >/dev/null
  (cd "$d" && makensis -V1 nsis-x86-unicode.nsi >/dev/null)
  files=$(find "$d/files" -type f | wc -l)
  bytes=$(du -sb "$d/files" | cut -f1)
  ours=$(size "$d/ours-lzma.exe"); theirs=$(size "$d/nsis-x86-unicode.exe")
  printf "%-8s %8d %12d %12d %12d %7.3f\n" "$p" "$files" "$bytes" "$ours" "$theirs" \
    "$(echo "$ours / $theirs" | bc -l)"
done
echo "(program images: ours $(size "$stub32") bytes (i686); the sample's share of ours:" \
  "$(echo "$(size "$stub32") * 100 / $(size "$work/sample/ours-lzma.exe")" | bc)%)"

# ------------------------------------------------------------ builder time and memory
echo
printf "%-8s %5s %10s %10s %12s\n" mode jobs seconds "peak MB" "bytes"
for mode in classic lzma; do
  write_product "$work/bench" "$mode"
  for jobs in 1 2; do
    out=$work/bench/ours-$mode-j$jobs.exe
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$host/tools/mkinstaller" \
      "$work/bench/product-$mode.ini" --stub "$stub64" --output "$out" --jobs "$jobs" >/dev/null
    read -r secs kb < "$work/time.txt"
    printf "%-8s %5d %10s %10d %12d\n" "$mode" "$jobs" "$secs" "$((kb / 1024))" "$(size "$out")"
  done
done
cmp -s "$work/bench/ours-lzma-j1.exe" "$work/bench/ours-lzma-j2.exe" &&
  echo "the lzma installers of 1 and 2 jobs are the same bytes"

# ------------------------------------------------------------ install time under Wine
[[ ${ORV_SKIP_INSTALL:-0} == 1 ]] && exit 0
write_nsi "$work/bench" amd64-unicode
(cd "$work/bench" && makensis -V1 nsis-amd64-unicode.nsi >/dev/null)
cp "$work/bench/ours-lzma-j2.exe" "$work/bench/ours-lzma-x64.exe"
cp "$work/bench/ours-classic-j2.exe" "$work/bench/ours-classic-x64.exe"
cat > "$work/install-times.sh" <<'EOF'
#!/usr/bin/env bash
# One round: each installer installed silently into a fresh folder, timed,
# after a first program has brought the session up (a session's first start
# now and then ends at once). Prints KIND SECONDS FILES.
set -uo pipefail
work=$1
"$WINELOADER" cmd /c exit >/dev/null 2>&1
for kind in ours-lzma-x64 nsis-amd64-unicode ours-classic-x64; do
  dest='C:\bench-'$kind
  rm -rf "$WINEPREFIX/drive_c/bench-$kind"
  # Both take /S and /D= (last); the loader returns when the installer has ended.
  start=$(date +%s.%N)
  "$WINELOADER" "$work/bench/$kind.exe" /S "/D=$dest" >/dev/null 2>&1
  end=$(date +%s.%N)
  files=$(find "$WINEPREFIX/drive_c/bench-$kind" -type f 2>/dev/null | wc -l)
  echo "$kind $(echo "$end - $start" | bc -l) $files"
  rm -rf "$WINEPREFIX/drive_c/bench-$kind"
done
EOF
chmod +x "$work/install-times.sh"
: > "$work/times.txt"
for ((i = 1; i <= rounds; i++)); do
  scripts/with-wine.sh "$work/wineprefix" -- "$work/install-times.sh" "$work" >> "$work/times.txt"
done
echo
python3 - "$work/times.txt" <<'EOF'
import statistics, sys
t, lost = {}, 0
for line in open(sys.argv[1]):
    k, v, files = line.split()
    # A run that installed nothing measured nothing.
    if int(files) == 0:
        lost += 1
        continue
    t.setdefault(k, []).append(float(v))
if lost:
    print(f"{lost} runs installed nothing and are left out")
m = {k: statistics.median(v) for k, v in t.items()}
for k, v in m.items():
    print(f"install /S, median of {len(t[k])}: {k:20s} {v:7.2f} s")
print(f"ours lzma / NSIS lzma: {m['ours-lzma-x64'] / m['nsis-amd64-unicode']:.3f}")
print(f"ours lzma / ours classic: {m['ours-lzma-x64'] / m['ours-classic-x64']:.3f}")
EOF
