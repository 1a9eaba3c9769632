#!/usr/bin/env bash
# Runs the install-faults test with a small drive to fill:
#   install_faults.sh EMULATOR PREFIX_DIR TEST_EXE
# A 2 MiB tmpfs is mounted and mapped as drive Q: of the Wine prefix, its
# path given to the test as ORV_FULL_DRIVE. Then the uninstaller-copy case
# runs again with the drive filled to all but 16 KiB and the uninstaller's
# name in the product's own folder (below Program Files, and Program Files
# (x86) for a 32-bit program) a link onto it (ORV_FULL_UNINSTALLER). The
# mount, the drive and the link go again on every way out; where mounting is
# not permitted the test runs without them (its full-disk cases are skipped).
set -uo pipefail

emulator=$1 prefix=$2 exe=$3

mnt=$(mktemp -d "${TMPDIR:-/tmp}/orv-full.XXXXXX") || exit 1
drive=
mounted=
# The product's identity: the test's product name without its blank.
places=("$prefix/drive_c/Program Files" "$prefix/drive_c/Program Files (x86)")
linked=
child=
cleanup() {
  # Stopped from outside: end the test run first, so nothing holds the drive.
  if [[ -n $child ]] && kill -0 "$child" 2>/dev/null; then
    kill -TERM "$child" 2>/dev/null
    wait "$child" 2>/dev/null
  fi
  if [[ -n $linked ]]; then
    for place in "${places[@]}"; do
      [[ -L $place/Orvalent/OrvalentFaults/orvui.exe ]] && rm -f "$place/Orvalent/OrvalentFaults/orvui.exe"
      rmdir "$place/Orvalent/OrvalentFaults" "$place/Orvalent" 2>/dev/null
    done
  fi
  [[ -n $drive ]] && rm -f "$drive"
  if [[ -n $mounted ]]; then
    # A program still holding a file there must not keep the mount alive.
    umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null
  fi
  rmdir "$mnt" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if mount -t tmpfs -o size=2m orv-full "$mnt" 2>/dev/null; then
  mounted=1
  mkdir -p "$prefix/dosdevices"
  drive=$prefix/dosdevices/q:
  rm -f "$drive"
  ln -s "$mnt" "$drive"
  export ORV_FULL_DRIVE='Q:\'
else
  echo "install_faults.sh: cannot mount a small file system here; the full-disk case is skipped" >&2
fi

# In the background and waited for, so a signal reaches the trap at once
# rather than after the run.
run() {
  timeout -k 10 800 "$emulator" --prefix="$prefix" "$exe" "$@" &
  child=$!
  wait "$child"
  local status=$?
  child=
  return $status
}

run
status=$?
if [[ -n $mounted && -d $prefix/drive_c/windows ]]; then
  rm -rf "${mnt:?}"/*
  head -c $((2 * 1024 * 1024 - 16 * 1024)) /dev/zero >"$mnt/filler" 2>/dev/null
  for place in "${places[@]}"; do
    [[ -d $place ]] || continue
    mkdir -p "$place/Orvalent/OrvalentFaults" && linked=1
    rm -f "$place/Orvalent/OrvalentFaults/orvui.exe"
    ln -s "$mnt/orvui.exe" "$place/Orvalent/OrvalentFaults/orvui.exe"
  done
  ORV_FULL_UNINSTALLER=1 run --gtest_filter=InstallFaults.UninstallerCopyOnAFullDisk ||
    status=$?
fi
exit $status
