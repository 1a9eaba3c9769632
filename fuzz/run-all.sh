#!/usr/bin/env bash
# Runs every fuzz target side by side for SECONDS each (default 1800), seeded
# with the damaged installers of the end-to-end table and with good installers
# of the sample product (stored, packed and enciphered):
#   fuzz/run-all.sh [SECONDS]
# The damaged installers come from running the table under Wine with
# ORV_CORPUS_DIR; the seeds for each target are made by fuzz/make-seeds.py.
# Corpora grow in build/fuzz/corpus/TARGET, findings land in build/fuzz/findings,
# logs in build/fuzz/logs. Prints the runs of each target at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1800}
out=build/fuzz
targets=(installer_fuzz directory_fuzz chain_fuzz unpack_fuzz program_fuzz builder_fuzz
  languagetable_fuzz)

scripts/bootstrap.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2 --target "${targets[@]}" >/dev/null
cmake --preset host >/dev/null
cmake --build --preset host -j 2 --target mkinstaller >/dev/null
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j 2 --target setup e2e_broken_installers_test >/dev/null

installers=$out/installers
rm -rf "$installers" && mkdir -p "$installers"
echo "fuzz: saving the damaged installers of the end-to-end table"
ORV_CORPUS_DIR=$PWD/$installers scripts/with-wine.sh build/win64/wineprefix -- \
  ctest --test-dir build/win64 -R '^e2e_broken_installers_test$' >/dev/null

echo "fuzz: building good installers of the sample product"
stage=$out/sample
rm -rf "$stage" && cp -r examples/sample "$stage"
# Any program stands in; two blocks of it keep the runs quick.
head -c 70000 build/win64/app/setup.exe >"$stage/files/orvdemo.exe"
printf 'fuzz' >"$stage/password"
mk() { build/host/tools/mkinstaller "$stage/product.ini" --stub build/win64/app/setup.exe \
         --output "$installers/$1.exe" "${@:2}" >/dev/null; }
mk sample-packed
mk sample-stored --store
mk sample-enciphered --password-file "$stage/password"

python3 fuzz/make-seeds.py "$installers"/*.exe "$out/seeds"
# Whole installers too (the installer target seals each input again), the
# bare programs, and the builder's own inputs (0: product file, 1: icon).
cp "$installers"/*.exe "$out/seeds/installer/"
mkdir -p "$out/seeds/program" "$out/seeds/builder"
cp build/win64/app/setup.exe "$out/seeds/program/"
{ printf '\0'; cat examples/sample/product.ini; } >"$out/seeds/builder/product"
{ printf '\1'; cat examples/sample/product.ico; } >"$out/seeds/builder/icon"
mkdir -p "$out/seeds/languagetable"
cp lang/*.txt "$out/seeds/languagetable/"

mkdir -p "$out/findings" "$out/logs"
pids=()
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  corpus=$out/corpus/$name
  mkdir -p "$corpus"
  # installer seeds are whole (shortened) files; the others fit a block.
  max_len=70000; [[ $name == installer || $name == program ]] && max_len=400000
  nice "$out/fuzz/$target" -max_total_time="$seconds" -max_len=$max_len -timeout=30 \
    -artifact_prefix="$out/findings/$name-" -print_final_stats=1 \
    "$corpus" "$out/seeds/$name" >"$out/logs/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for target in "${targets[@]}"; do
  name=${target%_fuzz}
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$name.log" | tail -1)
  echo "fuzz: $target: ${runs:-?} runs in $seconds s, corpus $(ls "$out/corpus/$name" | wc -l) inputs"
done
ls "$out/findings" | sed 's/^/fuzz: finding: /'
exit $status
