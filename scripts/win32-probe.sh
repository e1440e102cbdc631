#!/usr/bin/env bash
# Tells whether the win32 build's programs can run on this machine under Wine. Some machines
# cannot execute 32-bit x86 code at all (the kernel's 32-bit emulation is off), and there no
# 32-bit Wine starts. Exit 0 when a tiny 32-bit console program runs under the tree's Wine
# runner; otherwise one line saying why on standard output and exit 1.
# PP_SKIP_WIN32_RUN=1 answers "no" without probing.
#   scripts/win32-probe.sh <win32 build folder>
set -uo pipefail
cd "$(dirname "$0")/.."
dir=$1

if [ "${PP_SKIP_WIN32_RUN:-}" = 1 ]; then
  echo "PP_SKIP_WIN32_RUN=1 is set"
  exit 1
fi
# The 32-bit Wine loader is a 32-bit Linux program: if it cannot even start, nothing will.
# (Started by the shell itself: timeout(1) would hand an unrunnable file to sh as a script.)
if ! out=$(/usr/lib/wine/wine --version 2>&1); then
  echo "this machine cannot run 32-bit x86 code (/usr/lib/wine/wine: ${out##*: })"
  exit 1
fi
exe=$dir/probe32.exe
if [ ! -f "$exe" ] || [ scripts/probe32.c -nt "$exe" ]; then
  if ! i686-w64-mingw32-gcc -O1 -o "$exe" scripts/probe32.c 2>/dev/null; then
    echo "the 32-bit probe program could not be built"
    exit 1
  fi
fi
# The first start creates the tree's Wine prefix, which takes a while.
out=$(timeout 300 "$dir/wine-run.sh" "$exe" 2>&1 | tr -d '\r')
if [ "$(tail -1 <<<"$out")" != "probe32 ok" ]; then
  echo "32-bit Wine did not start a 32-bit program here ($(tail -1 <<<"$out"))"
  exit 1
fi
exit 0
