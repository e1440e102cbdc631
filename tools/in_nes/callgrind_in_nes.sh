#!/bin/sh
# Instructions executed by our NSF player and by Debian's libgme on the same songs, counted by
# callgrind (the render calls only: file reading and start-up are left out). Deterministic, so
# it shows speed changes that a busy machine's timings would hide.
#   tools/in_nes/callgrind_in_nes.sh [--seconds S] [FILE[,N]]...
# BENCH names bench_in_nes (default build/native/bin/bench_in_nes); without files, every .nsf
# of the corpus folder (PP_CORPUS_DIR, default ../shared/corpus).
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
bench=${BENCH:-$here/build/native/bin/bench_in_nes}
seconds=20
if [ "${1:-}" = "--seconds" ]; then seconds=$2; shift 2; fi
if [ $# -eq 0 ]; then
  corpus=${PP_CORPUS_DIR:-$here/../shared/corpus}
  set -- "$corpus"/nsf/*.nsf
fi
command -v valgrind > /dev/null || { echo "callgrind_in_nes: valgrind is not installed" >&2; exit 1; }
[ -x "$bench" ] || { echo "callgrind_in_nes: $bench is missing (build the native tree)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

count() {  # side file -> instructions
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" --toggle-collect="*Render$1*" \
    "$bench" --render "$2" --seconds "$seconds" "$3" > /dev/null 2>&1
  sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$tmp/out"
}

printf 'Instructions for %s s of each song (millions), callgrind:\n' "$seconds"
printf '%-40s %10s %10s %12s\n' "file,song" "ours" "libgme" "libgme/ours"
for f in "$@"; do
  ours=$(count Ours ours "$f")
  gme=$(count Gme libgme "$f")
  echo "$f $ours $gme"
done | awk '{
  name = $1; sub(".*/", "", name)
  if ($2 > 0 && $3 > 0) {
    r = $3 / $2; s += log(r); n++
    printf "%-40s %10.1f %10.1f %12.2f\n", name, $2 / 1e6, $3 / 1e6, r
  } else printf "%-40s not counted\n", name
} END { if (n) printf "geometric mean (libgme / ours) over %d songs: %.2f\n", n, exp(s / n) }'
