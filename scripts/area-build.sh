#!/usr/bin/env bash
# Builds and tests one area in a build folder of its own, so that several areas can be worked
# on side by side without touching each other's builds:
#   scripts/area-build.sh <area>[,<area>...] <native|native-asan|win32> [ctest arguments...]
# Folders: build/area-<first area>/<preset>. The win32 build takes host tools from the area's native
# build, so build native first. Exit status is non-zero when the build or a test fails.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
areas=$1; preset=$2; shift 2
area=${areas%%,*}
dir=$ROOT/build/area-$area/$preset
extra=(-DPP_AREAS="${areas//,/;}")
if [ "$preset" = win32 ]; then extra+=(-DPP_NATIVE_BUILD_DIR="$ROOT/build/area-$area/native"); fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake --preset "$preset" -B "$dir" "${extra[@]}" >/dev/null || exit 1
fi
cmake --build "$dir" -j "$(nproc)" || exit 1
cd "$dir" && ctest --output-on-failure "$@"
