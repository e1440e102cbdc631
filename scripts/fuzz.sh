#!/usr/bin/env bash
# Coverage-guided fuzzing of every fuzz target (libFuzzer, clang 14, ASan + UBSan).
#   scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [-o] [REGEX]
# Builds the fuzz tree (preset fuzz, build/fuzz), then runs each target whose name matches REGEX
# (all when absent) for SECONDS (default 60) from its seeds and its regression folder, PARALLEL
# targets at a time (default 3; the machine is shared). With -o the outside corpus
# (PP_CORPUS_DIR, default ../shared/corpus) seeds the targets that read its kinds of file too:
# modules of the loader's format and the malformed ones, NSF files. Each target
# keeps a working corpus in build/fuzz/runs/<target>/corpus, so a second run continues where
# the first stopped.
# Prints executions, coverage and findings per target; every finding (crash, leak, timeout,
# out-of-memory input) is copied into tests/fuzz-regressions/<target>/, whose files the replay
# run of the native trees always includes. Exits non-zero when anything was found.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

SECONDS_EACH=60
PARALLEL=3
OUTSIDE=""
while getopts "t:j:oh" opt; do
  case $opt in
    t) SECONDS_EACH=$OPTARG ;;
    j) PARALLEL=$OPTARG ;;
    o) OUTSIDE=${PP_CORPUS_DIR:-$ROOT/../shared/corpus} ;;
    *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
FILTER=${1:-.}

BUILD=$ROOT/build/fuzz
bash scripts/install-deps.sh fuzz || { echo "dependency installation failed"; exit 1; }
if [ ! -f "$BUILD/build.ninja" ]; then cmake --preset fuzz >/dev/null || exit 1; fi
cmake --build "$BUILD" -j4 --target fuzzers 2>&1 | grep -vE '^\[[0-9]+/[0-9]+\]' | tail -20
[ "${PIPESTATUS[0]}" -eq 0 ] || { echo "!! fuzz build failed"; exit 1; }

RUNS=$BUILD/runs
mkdir -p "$RUNS"

# One target: libFuzzer writes new inputs into the first folder only; the seeds and the
# regression files are read, never changed. A single input slower than 20 s or a single
# allocation above 512 MiB counts as a finding: no loader needs either for files this small.
run_one() {  # <name> <seeds> <regressions>
  local name=$1 seeds=$2 reg=$3 dir=$RUNS/$1
  mkdir -p "$dir/corpus" "$dir/findings"
  local dirs=("$dir/corpus")
  [ "$seeds" != "-" ] && dirs+=("$seeds")
  [ -d "$reg" ] && dirs+=("$reg")
  if [ -n "$OUTSIDE" ]; then
    local d
    case $name in
      inmod_*) for d in "$OUTSIDE/modules/${name#inmod_}" "$OUTSIDE/modules/robust"; do
                 [ -d "$d" ] && dirs+=("$d"); done ;;
      nsf) [ -d "$OUTSIDE/nsf" ] && dirs+=("$OUTSIDE/nsf") ;;
    esac
  fi
  "$BUILD/bin/fuzz_$name" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 \
    -malloc_limit_mb=512 -print_final_stats=1 -artifact_prefix="$dir/findings/" \
    "${dirs[@]}" >"$dir/log" 2>&1
  echo $? >"$dir/rc"
}
export -f run_one
export BUILD RUNS SECONDS_EACH OUTSIDE

mapfile -t TARGETS < <(awk -v re="$FILTER" '$1 ~ re' "$BUILD/fuzz-targets.txt")
[ ${#TARGETS[@]} -gt 0 ] || { echo "no fuzz target matches '$FILTER'"; exit 2; }
echo "== fuzzing ${#TARGETS[@]} targets, ${SECONDS_EACH} s each, $PARALLEL at a time"
for t in "${TARGETS[@]}"; do rm -f "$RUNS/${t%% *}/rc"; done
printf '%s\n' "${TARGETS[@]}" | xargs -P "$PARALLEL" -L 1 bash -c 'run_one "$@"' _

status=0
printf '%-16s %12s %8s %8s %7s %8s  %s\n' target executions exec/s cov ft corpus findings
for t in "${TARGETS[@]}"; do
  read -r name _ reg <<<"$t"
  dir=$RUNS/$name log=$RUNS/$name/log
  execs=$(grep -oE 'stat::number_of_executed_units: +[0-9]+' "$log" | grep -oE '[0-9]+$')
  speed=$(grep -oE 'stat::average_exec_per_sec: +[0-9]+' "$log" | grep -oE '[0-9]+$')
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | grep -oE '[0-9]+')
  ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | grep -oE '[0-9]+')
  corp=$(grep -oE 'corp: [0-9]+/[0-9]+[a-zA-Z]*' <<<"$last" | cut -d' ' -f2)
  found=()
  for f in "$dir"/findings/*; do
    [ -f "$f" ] || continue
    mkdir -p "$reg"
    cp "$f" "$reg/$(basename "$f")"
    found+=("$(basename "$f")")
  done
  rm -f "$dir"/findings/*
  rc=$(cat "$dir/rc" 2>/dev/null || echo "?")
  if [ ${#found[@]} -eq 0 ] && [ "$rc" != 0 ]; then found=("exit code $rc, see $log"); fi
  [ ${#found[@]} -gt 0 ] && status=1
  printf '%-16s %12s %8s %8s %7s %8s  %s\n' "$name" "${execs:-?}" "${speed:-?}" "${cov:-?}" \
    "${ft:-?}" "${corp:-?}" "${found[*]:-none}"
done
if [ $status -ne 0 ]; then
  echo "findings were copied into tests/fuzz-regressions/<target>/; the logs are in $RUNS/<target>/log"
fi
exit $status
