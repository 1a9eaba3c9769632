#!/usr/bin/env bash
# Signs installers with osslsigncode between the two halves of the signing
# test under Wine:
#   signing.sh EMULATOR PREFIX_DIR TEST_EXE SETUP_EXE
# A throw-away certificate is made with openssl; nothing is kept.
set -uo pipefail

emulator=$1 prefix=$2 exe=$3 setup=$4

for tool in openssl osslsigncode; do
  command -v "$tool" >/dev/null || { echo "signing.sh: $tool is missing (scripts/bootstrap.sh)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-signing.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() { echo "signing.sh: $*" >&2; exit 1; }
sign() {
  osslsigncode sign -certs cert.pem -key key.pem -n "Orvalent Signing Test" \
    -in "$1" -out "$2" >sign.log 2>&1 || { cat sign.log >&2; fail "cannot sign $1"; }
}
# Accepted by osslsigncode, with the PE checksum its bytes give.
verify() {
  osslsigncode verify -CAfile cert.pem "$1" >verify.log 2>&1 || { cat verify.log >&2; fail "osslsigncode verify refuses $1"; }
  # It names both values, and warns, only when they differ.
  if grep -q "invalid PE checksum" verify.log || ! grep -q "PE checksum" verify.log; then
    grep -i checksum verify.log >&2
    fail "$1: its PE checksum is not the one its bytes give"
  fi
}
# Changes the byte at `position` of file `path`.
flip() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
run() {
  timeout -k 10 800 "$emulator" --prefix="$prefix" "$exe" "$@"
}

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Orvalent Test Publisher" >/dev/null 2>&1 || fail "cannot make a test certificate"
sign "$setup" signed-setup.exe
verify signed-setup.exe

export ORV_SIGNING_DIR=$work
run --gtest_filter=Signing.Build || exit 1
sign plain.exe plain-signed.exe
verify plain-signed.exe
sign onsigned.exe onsigned-signed.exe
verify onsigned-signed.exe
size=$(stat -c %s plain-signed.exe)
cp plain-signed.exe tampered.exe
flip tampered.exe $((size / 2))
cp plain-signed.exe table-changed.exe
flip table-changed.exe $((size - 20))

run --gtest_filter=Signing.Install || exit 1
[[ -f orvui-installed.exe ]] || fail "the install left no uninstaller to verify"
verify orvui-installed.exe
echo "signing.sh: signed, verified and installed; the signed uninstaller verifies"
