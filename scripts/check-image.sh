#!/usr/bin/env bash
# Reports the machine type and size of a built setup.exe image.
#
#   check-image.sh [--limit BYTES] IMAGE
#
# With --limit the size is weighed against BYTES, and an image over it fails
# the check (exit code 2).
set -euo pipefail
limit=""
while (($#)); do
  case $1 in
    --limit) limit=$2; shift 2;;
    *) break;;
  esac
done
image=${1:?usage: check-image.sh [--limit BYTES] IMAGE}
[[ -f $image ]] || { echo "check-image: $image is missing" >&2; exit 1; }
# PE header: "PE\0\0" at e_lfanew, then the 16-bit machine type.
pe=$(od -An -t u4 -j 60 -N 4 "$image" | tr -d ' ')
machine=$(od -An -t x2 -j $((pe + 4)) -N 2 "$image" | tr -d ' ')
case $machine in
  014c) kind="i686 (32-bit)"; objdump=i686-w64-mingw32-objdump;;
  8664) kind="x86_64 (64-bit)"; objdump=x86_64-w64-mingw32-objdump;;
  *) echo "check-image: $image is not a PE image I know ($machine)" >&2; exit 1;;
esac
size=$(stat -c %s "$image")
echo "check-image: $image is $kind, $size bytes ($(( (size + 1023) / 1024 )) KiB)"
# Where the bytes go, section by section (code, data, unwind tables, resources...).
if command -v $objdump >/dev/null; then
  sections=""
  while read -r index name hex _; do
    if [[ $index =~ ^[0-9]+$ ]]; then sections+="${sections:+, }$name $((16#$hex))"; fi
  done < <($objdump -h "$image")
  echo "check-image: sections: $sections"
fi
if [[ -n $limit ]]; then
  if ((size <= limit)); then
    echo "check-image: within the limit of $limit bytes ($((limit - size)) bytes to spare)"
  else
    echo "check-image: OVER the limit of $limit bytes by $((size - limit)) bytes" >&2
    exit 2
  fi
fi
