#!/usr/bin/env bash
# The demo: builds setup.exe (win64) and the builder (host), makes an
# installer of the sample product, build/demo/OrvalentDemoSetup.exe, and runs
# it under Wine. With a display the wizard is yours to click through; without
# one it runs under Xvfb, driven through the whole install on screens of 96,
# 144 and 192 DPI, and a screenshot of every page is saved to
# build/demo/screenshots/{96,144,192}dpi/; then, at 96 DPI, the wizard of the
# product named in Japanese under the Japanese locale (code page 932) and in
# Greek under the Greek one (1253), to build/demo/screenshots/{ja,el}/.
#
# ORV_HOST_BUILD and ORV_WIN64_BUILD choose other build folders (default
# build/host and build/win64, the presets' folders).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/bootstrap.sh

host=${ORV_HOST_BUILD:-$root/build/host}
win64=${ORV_WIN64_BUILD:-$root/build/win64}
demo=$root/build/demo
jobs=$(nproc)

echo "demo: building the builder (host) and setup.exe (win64)"
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP_SANITIZE=ON >/dev/null
cmake --build "$host" --target mkinstaller -j "$jobs"
cmake -S . -B "$win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$win64" --target setup orvdemo e2e_demo -j "$jobs"

echo "demo: staging the sample product"
rm -rf "$demo/stage" "$demo/screenshots"
mkdir -p "$demo/stage"
cp -r examples/sample/product.ini examples/sample/licence.txt examples/sample/product.ico \
  examples/sample/files "$demo/stage/"
cp "$win64/tests/e2e/orvdemo.exe" "$demo/stage/files/"
"$host/tools/mkinstaller" "$demo/stage/product.ini" --stub "$win64/app/setup.exe" \
  --output "$demo/OrvalentDemoSetup.exe"
echo "demo: made $demo/OrvalentDemoSetup.exe"

# Wine sees the whole Unix tree as drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

if [[ -n ${DISPLAY:-} ]]; then
  echo "demo: starting the installer on $DISPLAY"
  scripts/wine-run.sh --prefix="$demo/wineprefix" "$(winpath "$demo/OrvalentDemoSetup.exe")"
else
  echo "demo: no display; driving the installer under Xvfb"
  for dpi in 96 144 192; do
    shots=$demo/screenshots/${dpi}dpi
    mkdir -p "$shots"
    echo "demo: at $dpi DPI"
    scripts/wine-run.sh --prefix="$demo/wineprefix" "$(winpath "$win64/tests/e2e/e2e_demo.exe")" \
      "$(winpath "$demo/OrvalentDemoSetup.exe")" "$(winpath "$shots")" "$dpi"
    for bmp in "$shots"/*.bmp; do
      [[ -e $bmp ]] || continue
      convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
    done
  done
  # The product named in another script, under that script's locale.
  for pair in "ja|ja_JP.UTF-8|オルヴァレント デモ 日本語版|\\グレンソープ\\デモ" \
              "el|el_GR.UTF-8|Ορβάλεντ Επίδειξη ελληνικά|\\Γκλένθορπ\\Επίδειξη"; do
    IFS='|' read -r tag locale name folder <<<"$pair"
    stage=$demo/stage-$tag shots=$demo/screenshots/$tag
    rm -rf "$stage" && cp -r "$demo/stage" "$stage" && mkdir -p "$shots"
    folder=${folder//\\/\\\\}  # sed's replacement takes a backslash doubled
    sed -i -e "s|^name = .*|name = $name|" -e "s|^default_folder = .*|default_folder = $folder|" \
      -e "s|^start_menu_folder = .*|start_menu_folder = $folder|" "$stage/product.ini"
    "$host/tools/mkinstaller" "$stage/product.ini" --stub "$win64/app/setup.exe" \
      --output "$demo/OrvalentDemoSetup-$tag.exe"
    echo "demo: the product named in $locale, at 96 DPI"
    # A prefix of the locale's own: Wine keeps the window fonts' character
    # set of the first locale that ran in a prefix. Wine's "MS Sans Serif" is
    # a raster font without Japanese glyphs and links it to no other font, as
    # Windows would: the link to the IPA font is made here (for Japanese
    # only: its Greek lacks the accented letters the raster font has).
    prefix=$demo/wineprefix-$tag
    if [[ $tag == ja ]]; then
      LANG=$locale LC_ALL=$locale scripts/wine-run.sh --prefix="$prefix" reg add \
        'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
        /v "MS Sans Serif" /t REG_MULTI_SZ /d 'ipag.ttf,IPAGothic' /f >/dev/null
    fi
    LANG=$locale LC_ALL=$locale scripts/wine-run.sh --prefix="$prefix" \
      "$(winpath "$win64/tests/e2e/e2e_demo.exe")" \
      "$(winpath "$demo/OrvalentDemoSetup-$tag.exe")" "$(winpath "$shots")" 96
    for bmp in "$shots"/*.bmp; do
      [[ -e $bmp ]] || continue
      convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
    done
  done
  echo "demo: screenshots of every page at every scale:"
  ls -1 "$demo"/screenshots/*/*.png
fi
