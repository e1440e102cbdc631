#!/bin/sh
# Hashes our engine's render of every module of the corpus and of the demo pack, one line a file,
# so an engine change meant to keep the output can be checked sample by sample:
#   scripts/inmod-render-hash.sh [build dir] > before.txt   (then after the change)
#   diff before.txt after.txt
# The corpus is ../shared/corpus (or PP_CORPUS_DIR); the pack's modules are written afresh.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/native}
corpus=${PP_CORPUS_DIR:-$root/../shared/corpus}
pack=$(mktemp -d)
trap 'rm -rf "$pack"' EXIT
"$build/bin/pack_modules" "$pack" > /dev/null
{
  find "$corpus/modules" "$corpus/modules-more" -type f ! -name '*.md' | LC_ALL=C sort
  find "$pack" -type f | LC_ALL=C sort
} | tr '\n' '\0' | xargs -0 -n 16 -P 4 "$build/bin/inmod_diff" --hash |
  sed -e "s|$corpus/|corpus/|" -e "s|$pack/|pack/|" | LC_ALL=C sort -k3
