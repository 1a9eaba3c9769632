#!/usr/bin/env bash
# Reports the machine type and size of a built setup.exe image.
set -euo pipefail
image=$1
[[ -f $image ]] || { echo "check-image: $image is missing" >&2; exit 1; }
# PE header: "PE\0\0" at e_lfanew, then the 16-bit machine type.
pe=$(od -An -t u4 -j 60 -N 4 "$image" | tr -d ' ')
machine=$(od -An -t x2 -j $((pe + 4)) -N 2 "$image" | tr -d ' ')
case $machine in
  014c) kind="i686 (32-bit)";;
  8664) kind="x86_64 (64-bit)";;
  *) echo "check-image: $image is not a PE image I know ($machine)" >&2; exit 1;;
esac
echo "check-image: $image is $kind, $(stat -c %s "$image") bytes"
