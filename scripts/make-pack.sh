#!/usr/bin/env bash
# Assembles the demo vote pack in <out folder>: packplayer.exe, in_ayx.dll, our NES plug-in as
# in_festalon.dll, and data\... written by the content generators of the native build and the
# two executable tunes of the win32 build. Whatever has not been built is left out (and named).
#   scripts/make-pack.sh <out folder>
# Build folders: PP_NATIVE_DIR (default build/native) and PP_WIN32_DIR (default build/win32; the
# win64 tree for the 64-bit pack).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
out=${1:?usage: make-pack.sh <out folder>}
native=${PP_NATIVE_DIR:-$ROOT/build/native}
win32=${PP_WIN32_DIR:-$ROOT/build/win32}

mkdir -p "$out/data"
missing=()

copy() {  # <built file> <destination>
  if [ -f "$1" ]; then
    mkdir -p "$(dirname "$2")"
    cp -f "$1" "$2"
  else
    missing+=("$(basename "$1")")
  fi
}

copy "$win32/bin/packplayer.exe" "$out/packplayer.exe"
copy "$win32/bin/in_ayx.dll" "$out/in_ayx.dll"
copy "$win32/bin/in_nes.dll" "$out/in_festalon.dll"
# The executable tunes at their catalogue paths (entries 5 and 6).
copy "$win32/bin/firebird.exe" "$out/data/32k_exe/firebird/firebird.exe"
copy "$win32/bin/lantern.exe" "$out/data/32k_exe/lantern_walk/lantern.exe"

# Content writers: each puts its entries at their catalogue paths under data/.
for tool in pack_modules pack_in_z0rba pack_in_ayx pack_in_nes; do
  if [ -x "$native/bin/$tool" ]; then
    "$native/bin/$tool" "$out/data" >/dev/null
  else
    missing+=("$tool")
  fi
done

echo "pack assembled in $out"
files=$(cd "$out" && find . -type f ! -name votes.dat ! -name '*.png' | sort)
echo "$files" | sed 's/^\.\//  /'
if [ ${#missing[@]} -gt 0 ]; then echo "not built yet: ${missing[*]}"; fi
