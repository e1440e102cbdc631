#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian 12 machine, once.
# Quiet and fast when everything is already there.
#   scripts/install-deps.sh          the native, sanitized and Windows trees
#   scripts/install-deps.sh fuzz     also clang 14 and its libFuzzer runtime (the fuzz preset)
set -euo pipefail

PKGS=(cmake g++ make ninja-build googletest libgtest-dev libbenchmark-dev
      g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
      g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
      wine wine32:i386 wine64 xvfb xdotool imagemagick lhasa openmpt123 libgme-dev
      alsa-utils xauth)
if [ "${1:-}" = "fuzz" ]; then PKGS+=(clang-14 libclang-rt-14-dev); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PKGS[@]}"; do
  name="${p%%:*}"; arch="${p#*:}"; [ "$arch" = "$p" ] && arch=""
  if [ -n "$arch" ]; then q="$name:$arch"; else q="$name"; fi
  if ! dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then exit 0; fi

echo "== installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
