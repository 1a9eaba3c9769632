#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, and only
# what is missing. Quick when everything is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  googletest libgtest-dev libbenchmark-dev libssl-dev zlib1g-dev liblzma-dev
  libclang-rt-14-dev
  wine wine64 xvfb imagemagick
  openssl osslsigncode
  nsis  # makensis: the peer bench/run-uninstall.sh measures the uninstall against
  locales fonts-ipafont-gothic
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
# Wine's 32-bit loader runs under qemu-user's i386 emulation. Debian 12's qemu
# (7.2) crashes 32-bit programs whose threads are still alive at exit; the qemu
# of bookworm-backports (10.x) does not, so the emulator alone comes from there,
# from the mirror this machine already uses. It is registered with the kernel
# before wine32 is installed (its install runs the 32-bit loader); the
# preloader makes each start take a second, not a minute.
binfmt=/proc/sys/fs/binfmt_misc
installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]]; }
apt_install() {
  echo "bootstrap: installing $*"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" >/dev/null
}

backports=/etc/apt/sources.list.d/bookworm-backports.sources
if [[ ! -f $backports ]]; then
  mirror=$(awk '/^URIs:/ && $2 ~ /\/debian\/?$/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [[ -n $mirror ]] || mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
  [[ -n $mirror ]] || { echo "bootstrap: no Debian mirror found in apt's sources" >&2; exit 1; }
  printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" >"$backports"
  apt-get update -q >/dev/null
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  apt-get update -q >/dev/null
fi
qemu=/usr/bin/qemu-i386
if ! [[ -x $qemu ]] || ! "$qemu" --version | grep -q 'version \([1-9][0-9]\)\.'; then
  echo "bootstrap: installing qemu-user from bookworm-backports"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -t bookworm-backports qemu-user >/dev/null
fi
[[ -e $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt"
# The kernel's i386 entry points at this emulator, whatever registered one before.
if ! grep -qx "interpreter $qemu" "$binfmt/qemu-i386" 2>/dev/null; then
  [[ -e $binfmt/qemu-i386 ]] && echo -1 >"$binfmt/qemu-i386"
  magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":qemu-i386:M::$magic:$mask:$qemu:OCF" >"$binfmt/register"
fi
installed wine32:i386 && installed wine32-preloader:i386 || apt_install wine32:i386 wine32-preloader:i386

# Wine takes the system code page from the locale (ja_JP 932, ru_RU 1251,
# el_GR 1253, ar_EG 1256, en_US 1252), but only from one that exists: without
# it, it falls back to 1252 without a word. The code-page tests and the demo
# need these; the IPA font gives Wine's wizard its Japanese glyphs.
for locale in en_US ja_JP ru_RU el_GR de_DE de_AT fi_FI ar_EG; do
  if ! locale -a 2>/dev/null | grep -qix "$locale.utf-\?8"; then
    echo "bootstrap: making the locale $locale.UTF-8"
    localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
  fi
done
