#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, and only
# what is missing. Quick when everything is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  googletest libgtest-dev libbenchmark-dev libssl-dev zlib1g-dev
  libclang-rt-14-dev
  wine wine64 xvfb imagemagick
  openssl osslsigncode
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q "${missing[@]}" >/dev/null
fi

# 32-bit Windows programs: this kernel runs no 32-bit Linux program itself, so
# Wine's 32-bit loader runs under qemu-user's i386 emulation. The emulator is
# registered with the kernel before wine32 is installed (its install runs the
# 32-bit loader); the preloader makes each start take a second, not a minute.
binfmt=/proc/sys/fs/binfmt_misc
installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]]; }
apt_install() {
  echo "bootstrap: installing $*"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" >/dev/null
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  apt-get update -q >/dev/null
fi
installed qemu-user-static && installed binfmt-support || apt_install qemu-user-static binfmt-support
[[ -e $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt"
if [[ ! -e $binfmt/qemu-i386 ]]; then
  if [[ -e /var/lib/binfmts/qemu-i386 ]]; then
    update-binfmts --enable qemu-i386
  else
    update-binfmts --package qemu-user-static --install qemu-i386 "$(command -v qemu-i386-static)" \
      --magic '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00' \
      --mask '\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' \
      --offset 0 --credentials yes --fix-binary yes
  fi
fi
installed wine32:i386 && installed wine32-preloader:i386 || apt_install wine32:i386 wine32-preloader:i386
