#!/usr/bin/env bash
# Measures the processor time packplayer.exe takes under Wine, from /proc (utime + stime of the
# player's process), while it sits idle, while it plays the first entry (an XM module through
# in_mod.dll and the player's own wave output) and while that entry is paused. Prints one line
# per state with the share of one core, the busiest thread's share, and the bytes of sound the
# capture device received per second (176,400 is real time for 44.1 kHz 16-bit stereo).
#   tools/host/player_cpu.sh <Windows build folder> [seconds per state, default 30]
# Builds the demo pack from that folder (and ../native) into <build>/testtmp/player_cpu. Runs
# inside a private virtual display when none is given. Targets: playing < 3 %, idle < 1 %.
# PP_CPU_THREADS=1 also lists the threads that took time (id/name:clock ticks; the lowest id
# is the user-interface thread, the highest the decode thread of the last play).
set -uo pipefail
SRC=$(cd "$(dirname "$0")/../.." && pwd)
B=$(cd "${1:?usage: player_cpu.sh <Windows build folder> [seconds]}" && pwd)
SECONDS_PER_STATE=${2:-30}
if [ -z "${DISPLAY:-}" ]; then exec "$SRC/cmake/xvfb-run.sh" bash "$0" "$B" "$SECONDS_PER_STATE"; fi

T=$B/testtmp/player_cpu
PACK=$T/pack
CAPTURE=$T/capture.raw
FIFO=$T/capture.fifo
TITLE='^tonvalo vote pack player$'
PID=""; PACER=""
export WINEPREFIX=$B/wineprefix
cleanup() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null
  wineserver -k 2>/dev/null || true
  [ -n "$PACER" ] && kill "$PACER" 2>/dev/null
}
trap cleanup EXIT
die() { echo "player_cpu: $*" >&2; exit 1; }
command -v xdotool >/dev/null || die "xdotool is needed"

rm -rf "$PACK"; mkdir -p "$PACK"
PP_WIN32_DIR=$B PP_NATIVE_DIR=${PP_NATIVE_DIR:-$B/../native} bash "$SRC/scripts/make-pack.sh" "$PACK" >/dev/null \
  || die "the pack could not be assembled"
# PP_PLAYER_EXE: another packplayer.exe to measure in the same pack (an older build, say).
[ -n "${PP_PLAYER_EXE:-}" ] && cp -f "$PP_PLAYER_EXE" "$PACK/packplayer.exe"
[ -f "$PACK/data/32k/glass_harbour/glass_harbour.xm" ] || die "the pack has no XM entry (build the native tree)"
rm -f "$CAPTURE" "$FIFO"
# The sound device takes the audio at a sound card's pace (the null device alone would let
# Wine play several times faster than real time).
mkfifo "$FIFO"
python3 "$SRC/scripts/alsa-pace.py" "$FIFO" "$CAPTURE" 176400 &
PACER=$!

PP_ALSA_CAPTURE=$FIFO "$B/wine-run.sh" "$PACK/packplayer.exe" >/dev/null 2>&1 &
MAIN=""
for i in $(seq 1 240); do
  for id in $(xdotool search --onlyvisible --name "$TITLE" 2>/dev/null); do
    case "$(xdotool getwindowgeometry "$id" 2>/dev/null | sed -n 's/ *Geometry: //p')" in
      275x*) MAIN=$id ;;
      "") ;;
      *) xdotool windowfocus "$id" 2>/dev/null; sleep 0.3; xdotool key Return ;;  # a start-up box
    esac
  done
  [ -n "$MAIN" ] && break
  sleep 0.5
done
[ -n "$MAIN" ] || die "the main window did not appear"
# The Linux process that runs the program: the newest one whose command line names this pack's
# packplayer.exe.
for p in $(pgrep -f "packplayer.exe" | sort -rn); do
  if tr '\0' ' ' < "/proc/$p/cmdline" 2>/dev/null | grep -q "packplayer.exe" &&
     [ "$(readlink "/proc/$p/exe" 2>/dev/null | grep -c wine)" -gt 0 ]; then PID=$p; break; fi
done
[ -n "$PID" ] || die "the player's process was not found"
HZ=$(getconf CLK_TCK)

ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
capture_bytes() { stat -c %s "$CAPTURE" 2>/dev/null || echo 0; }
# measure <state>: the process and each of its threads over SECONDS_PER_STATE seconds.
measure() {
  local t0 c0 t1 c1 tid busiest=0 d threads=
  declare -A before
  for tid in $(ls "/proc/$PID/task"); do before[$tid]=$(ticks "$PID/task/$tid"); done
  t0=$(ticks "$PID"); c0=$(capture_bytes)
  sleep "$SECONDS_PER_STATE"
  t1=$(ticks "$PID"); c1=$(capture_bytes)
  for tid in $(ls "/proc/$PID/task"); do
    d=$(( $(ticks "$PID/task/$tid") - ${before[$tid]:-0} ))
    [ "$d" -gt "$busiest" ] && busiest=$d
    [ "$d" -gt 0 ] && threads+=" $tid/$(cat "/proc/$PID/task/$tid/comm" 2>/dev/null | tr ' ' _):$d"
  done
  awk -v s="$1" -v d=$((t1 - t0)) -v b="$busiest" -v hz="$HZ" -v n="$SECONDS_PER_STATE" -v c=$((c1 - c0)) \
    'BEGIN { printf "%-8s %6.2f %% of a core   busiest thread %6.2f %%   sound %8.0f bytes/s\n",
             s, 100 * d / hz / n, 100 * b / hz / n, c / n }'
  [ -n "${PP_CPU_THREADS:-}" ] && echo "         threads (id/name:ticks):$threads"
  return 0
}

echo "machine: $(uname -m), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores"
echo "wine: $(dpkg-query -W -f '${Version}' wine64 2>/dev/null || wine --version 2>/dev/null), player process $PID, $SECONDS_PER_STATE s per state"
sleep 3
measure idle
# Played and paused with the mouse, as any build of the player takes them: a double click on
# the first row (an XM module), then the panel's pause button.
xdotool mousemove --window "$MAIN" 60 120 sleep 0.2 click --repeat 2 --delay 60 1
sleep 3
[ "$(capture_bytes)" -gt 0 ] || die "the double click on the first row played nothing"
measure playing
xdotool mousemove --window "$MAIN" 76 96 sleep 0.2 click 1
sleep 2
measure paused
