#!/usr/bin/env bash
# End-to-end test of packplayer.exe: runs the real program under Wine inside the virtual
# display it is given, drives it with xdotool and checks it through window geometry,
# screenshots (ImageMagick), the ALSA capture file, votes.dat and a recording browser.
#   player_e2e.sh <win32 build folder> <scratch folder>
# Screenshots stay in <scratch folder>/shots.
set -uo pipefail
B=$(cd "$1" && pwd); T=$2
SRC=${PP_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
RUN=$B/wine-run.sh
PACK=$T/pack
SHOTS=$T/shots
TITLE='^tonvalo vote pack player$'
PID=""; MAIN=""; PACER=""
export WINEPREFIX=$B/wineprefix

log() { echo "-- $*"; }
cleanup() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then kill "$PID" 2>/dev/null; fi
  wineserver -k 2>/dev/null || true
  if [ -n "$PACER" ]; then kill "$PACER" 2>/dev/null; fi
}
fail() { echo "FAIL: $*"; import -window root "$SHOTS/failure.png" 2>/dev/null; cleanup; exit 1; }
trap cleanup EXIT

geometry() { xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/ *Geometry: //p'; }
position() { xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p'; }
# The main window's pixels, from a screenshot of the whole display.
shot() {
  local pos; pos=($(position "$MAIN"))
  import -window root "$SHOTS/screen.png"
  convert "$SHOTS/screen.png" -crop "$(geometry "$MAIN")+${pos[0]}+${pos[1]}" +repage "$SHOTS/$1.png"
}
# Pixels that differ between two screenshots in the window rectangle w x h + x + y.
diffcount() {  # <shot a> <shot b> <geometry>
  convert "$SHOTS/$1.png" -crop "$3" +repage "$SHOTS/a.png"
  convert "$SHOTS/$2.png" -crop "$3" +repage "$SHOTS/b.png"
  compare -metric AE "$SHOTS/a.png" "$SHOTS/b.png" null: 2>&1 | cut -d' ' -f1
}
click() {
  xdotool mousemove --window "$MAIN" 140 60 sleep 0.1 mousemove --window "$MAIN" "$1" "$2" sleep 0.1 click 1
  sleep 0.4
}
# Message boxes of the player carry its title too; they are the windows that are not MAIN.
boxes() {
  for id in $(xdotool search --onlyvisible --name "$TITLE" 2>/dev/null); do
    [ "$id" != "$MAIN" ] && [ -n "$(geometry "$id")" ] && echo "$id"
  done
}
answer() {  # <key>: waits for a message box and answers it
  local i id
  for i in $(seq 1 40); do
    id=$(boxes | head -1)
    if [ -n "$id" ]; then
      xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
      sleep 0.3; xdotool key "$1"; sleep 0.7; return 0
    fi
    sleep 0.25
  done
  return 1
}
start_player() {
  PP_ALSA_CAPTURE=$T/capture.fifo "$RUN" "$PACK/packplayer.exe" >/dev/null 2>&1 &
  PID=$!
  MAIN=""; STARTUP_BOXES=0
  local i id
  for i in $(seq 1 160); do
    for id in $(xdotool search --onlyvisible --name "$TITLE" 2>/dev/null); do
      case "$(geometry "$id")" in
        275x*) MAIN=$id ;;
        "") ;;
        *) STARTUP_BOXES=$((STARTUP_BOXES + 1)); xdotool windowactivate "$id" 2>/dev/null
           sleep 0.3; xdotool key Return; sleep 0.5 ;;
      esac
    done
    [ -n "$MAIN" ] && break
    sleep 0.5
  done
  [ -n "$MAIN" ] || fail "the main window did not appear"
  sleep 1
}
wait_exit() {
  local i
  for i in $(seq 1 60); do kill -0 "$PID" 2>/dev/null || return 0; sleep 0.25; done
  return 1
}

# ---- A pack with a recording browser -------------------------------------------------------
rm -rf "$PACK" "$SHOTS"; mkdir -p "$SHOTS"
PP_WIN32_DIR=$B PP_NATIVE_DIR=$B/../native bash "$SRC/scripts/make-pack.sh" "$PACK" >/dev/null
cp "$B/bin/recordurl.exe" "$PACK/"
"$RUN" reg add 'HKCR\http\shell\open\command' /ve /f \
  /d "\"Z:${PACK//\//\\}\\recordurl.exe\" \"%1\"" >/dev/null 2>&1 || fail "registering the browser"
rm -f "$T/capture.raw" "$T/capture.fifo"
# The sound reaches capture.raw at a sound card's pace, so the player plays in real time.
mkfifo "$T/capture.fifo"
python3 "$SRC/scripts/alsa-pace.py" "$T/capture.fifo" "$T/capture.raw" 176400 &
PACER=$!

# ---- Start-up: 275 x 234, the welcome text scrolling -------------------------------------
start_player
log "start-up message boxes dismissed: $STARTUP_BOXES"
[ "$(geometry "$MAIN")" = 275x234 ] || fail "window is $(geometry "$MAIN"), not 275x234"
shot welcome1; sleep 1; shot welcome2
[ "$(diffcount welcome1 welcome2 155x6+110+27)" -gt 0 ] || fail "the title does not scroll"
log "window 275x234, title scrolls"

# ---- Wheel and double-click: an entry plays ----------------------------------------------
# Play list at (10, 116) in the window; row i spans y 8i+1..8i+8. The AY entry 18 (position 17)
# plays through in_ayx and the player's own wave output; without its file, the executable tune
# of entry 5 (position 4) through in_exe.
if [ -f "$PACK/data/ay/beeper_garden/beeper_garden.ayx" ]; then
  POS=17; WHEEL=7; ROW_Y=$((116 + 8 * 10 + 4))
else
  POS=4; WHEEL=0; ROW_Y=$((116 + 8 * 4 + 4))
fi
# Shows position POS at ROW_Y: TopIndex 0 at start, one row per wheel notch.
scroll_to_entry() {
  xdotool mousemove --window "$MAIN" 140 150
  local i; for i in $(seq 1 "$WHEEL"); do xdotool click 5; sleep 0.1; done
  sleep 0.3
}
if [ "$WHEEL" -gt 0 ]; then
  shot list0; scroll_to_entry; shot list1
  [ "$(diffcount list0 list1 254x90+10+116)" -gt 0 ] || fail "the wheel does not scroll the list"
fi
if [ -f "$B/bin/in_mod.dll" ]; then
  xdotool mousemove --window "$MAIN" 140 60 sleep 0.1 mousemove --window "$MAIN" 60 "$ROW_Y" \
    sleep 0.1 click --repeat 2 --delay 60 1
  sleep 4; shot playing1; sleep 2.5; shot playing2
  [ "$(diffcount playing1 playing2 52x13+48+26)" -gt 0 ] || fail "the time digits do not advance"
  [ -s "$T/capture.raw" ] && [ -n "$(head -c 2000000 "$T/capture.raw" | tr -d '\0' | head -c 1)" ] \
    || fail "no sound reached the capture file"
  log "double-click plays position $POS: time advances, $(stat -c %s "$T/capture.raw") bytes captured"
else
  # Registration stops at the first plug-in that cannot be loaded, and in_mod.dll is the first.
  log "in_mod.dll is not part of this build: nothing can play; play check skipped"
  click 60 "$ROW_Y"
fi

# ---- Keys: z x c v b, the arrows and Enter ------------------------------------------------
# The time is read from the screen by matching each digit cell against the skin's digits as
# skinshot draws them; the sound through the capture file.
NATIVE=${PP_NATIVE_DIR:-$B/../native}
make_digits() {
  local d x
  for d in 0 1 2 3 4 5 6 7 8 9; do
    "$NATIVE/bin/skinshot" "$SHOTS/digits.bmp" "progress=$d$d:$d$d" || return 1
    for x in 48 61 78 91; do
      convert "$SHOTS/digits.bmp" -crop 9x13+$x+26 +repage "$SHOTS/digit$d-$x.png"
    done
  done
}
read_time() {  # the seconds the time digits show, -1 when they cannot be read
  date +%s.%N > "$SHOTS/timenow.at"
  shot timenow
  local s="" x d found
  for x in 48 61 78 91; do
    convert "$SHOTS/timenow.png" -crop 9x13+$x+26 +repage "$SHOTS/cell.png"
    found=""
    for d in 0 1 2 3 4 5 6 7 8 9; do
      if [ "$(compare -metric AE "$SHOTS/cell.png" "$SHOTS/digit$d-$x.png" null: 2>&1 | cut -d' ' -f1)" = 0 ]; then
        found=$d; break
      fi
    done
    s+=${found:-?}
  done
  case "$s" in *\?*) echo -1 ;; *) echo $((10#${s:0:2} * 60 + 10#${s:2:2})) ;; esac
}
capture_size() { stat -c %s "$T/capture.raw" 2>/dev/null || echo 0; }
# Mean magnitude of the last `seconds` of captured sound (16-bit or float samples, told apart by
# the byte rate the capture grows at).
loudness() {  # <seconds> <bytes per second>
  python3 - "$T/capture.raw" "$1" "$2" <<'PY'
import struct, sys
path, secs, rate = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
data = open(path, 'rb').read()
fl = rate > 260000
n = int(secs * rate) // 4 * 4
tail = data[-n:]
vals = struct.unpack('<%d%s' % (len(tail) // (4 if fl else 2), 'f' if fl else 'h'), tail)
print('%.6f' % (sum(abs(v) for v in vals) / max(1, len(vals)) / (1.0 if fl else 32768.0)))
PY
}
press() {  # <key> [settle seconds]
  xdotool windowfocus --sync "$MAIN" 2>/dev/null
  xdotool key "$1"; sleep "${2:-0.8}"
}
if [ "$POS" -eq 17 ] && [ -f "$B/bin/in_mod.dll" ]; then
  make_digits || fail "skinshot could not draw the digits"
  [ "$(read_time)" -ge 0 ] || fail "the time digits cannot be read"
  # The list has the keyboard after the double-click: up, down and Enter.
  shot keys0
  press Up; shot keysup
  [ "$(diffcount keys0 keysup 254x90+10+116)" -gt 0 ] || fail "Up did not move the selection in the list"
  press Down; shot keysdown
  [ "$(diffcount keys0 keysdown 254x90+10+116)" -eq 0 ] || fail "Down did not bring the selection back"
  press Up; c0=$(capture_size); press Return 3
  t=$(read_time)
  [ "$t" -ge 0 ] && [ "$t" -le 3 ] || fail "Enter in the list did not start the row above (time $t)"
  [ "$(capture_size)" -gt "$c0" ] || fail "Enter in the list played no sound"
  press Down; press Return 2
  log "list keys: up and down move the selection, Enter plays the row (time $t s after it)"
  # A press on the panel (the time display) takes the keyboard from the list.
  click 60 32
  # c pauses (the time stands), x resumes (it runs on).
  press c 1; shot paused1; sleep 2; shot paused2
  [ "$(diffcount paused1 paused2 52x13+48+26)" -eq 0 ] || fail "c did not pause: the time runs on"
  press x 2.5; shot resumed
  [ "$(diffcount paused2 resumed 52x13+48+26)" -gt 0 ] || fail "x did not resume: the time stands"
  # Right three times: 15 s on; Left twice: 10 s back. The jump is the change of the time
  # shown less the time that passed between the two readings. The digits show whole seconds
  # and the AY plug-in seeks to whole seconds, so each press may land up to a second short.
  jump() {  # <time before> <its reading's clock> <time after> <its reading's clock>
    awk -v a="$1" -v ta="$2" -v b="$3" -v tb="$4" 'BEGIN { printf "%.0f", (b - a) - (tb - ta) }'
  }
  a=$(read_time); ta=$(cat "$SHOTS/timenow.at")
  press Right 0.3; press Right 0.3; press Right 1.5
  b=$(read_time); tb=$(cat "$SHOTS/timenow.at")
  j1=$(jump "$a" "$ta" "$b" "$tb")
  [ "$a" -ge 0 ] && [ "$b" -ge 0 ] && [ "$j1" -ge 11 ] && [ "$j1" -le 17 ] || fail "Right x3 went from $a s to $b s (jump $j1 s)"
  press Left 0.3; press Left 1.5
  c=$(read_time); tc=$(cat "$SHOTS/timenow.at")
  j2=$(jump "$b" "$tb" "$c" "$tc")
  [ "$c" -ge 0 ] && [ "$j2" -ge -13 ] && [ "$j2" -le -8 ] || fail "Left x2 went from $b s to $c s (jump $j2 s)"
  log "c pauses, x resumes; Right x3: $a s -> $b s (jump $j1 s); Left x2: -> $c s (jump $j2 s)"
  # Down four times: the volume slider moves and the sound gets quieter; Up four times restores.
  s0=$(capture_size); sleep 2; rate=$(( ($(capture_size) - s0) / 2 ))
  [ "$rate" -gt 100000 ] || fail "the sound does not flow at real time ($rate bytes/s)"
  loud0=$(loudness 1.5 "$rate"); shot vol0
  press Down 0.2; press Down 0.2; press Down 0.2; press Down 2.5; shot vol1
  loud1=$(loudness 1.5 "$rate")
  [ "$(diffcount vol0 vol1 68x13+107+57)" -gt 0 ] || fail "Down did not move the volume slider"
  awk -v a="$loud0" -v b="$loud1" 'BEGIN { exit !(a > 0 && b < 0.6 * a) }' \
    || fail "Down x4 did not make the sound quieter ($loud0 -> $loud1)"
  press Up 0.2; press Up 0.2; press Up 0.2; press Up 1; shot vol2
  [ "$(diffcount vol0 vol2 68x13+107+57)" -eq 0 ] || fail "Up x4 did not restore the volume slider"
  log "Down x4: slider moved, loudness $loud0 -> $loud1; Up x4 restored it"
  # v stops: no more sound; x plays again from the start.
  press v 1.5; s1=$(capture_size); sleep 1.5
  [ "$(capture_size)" -eq "$s1" ] || fail "v did not stop the sound"
  press x 2.5; t=$(read_time)
  [ "$(capture_size)" -gt "$s1" ] && [ "$t" -ge 0 ] && [ "$t" -le 3 ] || fail "x after v did not play from the start (time $t)"
  log "v stops the sound, x plays again from $t s"
  # b plays the next row, z the previous one: the selection moves and comes back.
  shot cur; press b 1.5; shot next1
  [ "$(diffcount cur next1 254x90+10+116)" -gt 0 ] || fail "b did not move the selection"
  press z 1.5; shot prev1
  [ "$(diffcount next1 prev1 254x90+10+116)" -gt 0 ] || fail "z did not move the selection"
  press b 1.5; shot next2
  [ "$(diffcount next1 next2 254x90+10+116)" -eq 0 ] || fail "b after z did not reach the same row"
  press z 2
  log "b and z move between rows"
else
  log "the AY entry or in_mod.dll is not part of this build: key checks skipped"
fi

# ---- Vote strip: set, withdraw, set ------------------------------------------------------
STRIP=230x18+23+211
shot strip0
click 172 220; shot strip7
[ "$(diffcount strip0 strip7 $STRIP)" -gt 0 ] || fail "vote 7 is not lit"
click 172 220; shot stripoff
[ "$(diffcount strip0 stripoff $STRIP)" -eq 0 ] || fail "a second press does not withdraw the vote"
click 172 220
log "vote strip sets and withdraws"

# ---- Shading hides the vote panel; eject twice restores it --------------------------------
shot preshade
click 258 7
[ "$(geometry "$MAIN")" = 275x14 ] || fail "shaded window is $(geometry "$MAIN")"
shot shaded
# The wheel redraws the hidden list while shaded (down one row and back); it comes back whole.
xdotool mousemove --window "$MAIN" 140 7 click 5 sleep 0.2 click 4; sleep 0.3
click 258 7
[ "$(geometry "$MAIN")" = 275x234 ] || fail "unshaded window is $(geometry "$MAIN")"
shot unshaded
[ "$(diffcount preshade unshaded 254x90+10+116)" -eq 0 ] || fail "the list lost rows while shaded"
click 147 97
[ "$(geometry "$MAIN")" = 275x116 ] || fail "eject once: window is $(geometry "$MAIN")"
click 147 97
[ "$(geometry "$MAIN")" = 275x234 ] || fail "eject twice: window is $(geometry "$MAIN")"
log "shade and eject resize the window"

# ---- The lower panel's background moves the window with the left button only -------------
drag() {  # <button>: presses on the background left of the play list and drags 40,30
  xdotool mousemove --window "$MAIN" 5 150 sleep 0.2 mousedown "$1" sleep 0.3 \
    mousemove_relative 20 15 sleep 0.3 mousemove_relative 20 15 sleep 0.3 mouseup "$1"
  sleep 0.5
}
before=$(position "$MAIN")
drag 3
[ "$(position "$MAIN")" = "$before" ] || fail "a right-button drag moved the window"
xdotool key Escape  # in case a menu opened
drag 1
after=($(position "$MAIN")); old=($before)
[ "${after[0]}" -gt "${old[0]}" ] && [ "${after[1]}" -gt "${old[1]}" ] \
  || fail "a left-button drag did not move the window ($before -> ${after[*]})"
log "left drag moved the window from $before to ${after[*]}; right drag did not"

# ---- Closing (the entry still playing) asks, submits, stops it and saves -----------------
click 268 7
answer Return || fail "no question about missing votes"
answer Return || fail "no question about submitting"
wait_exit || fail "the player did not close"
CODE=""; BYTES=""
for k in $(seq 0 22); do
  if [ "$k" -eq "$POS" ]; then CODE+=h; BYTES+=" 7"; else CODE+=a; BYTES+=" 0"; fi
done
grep -q "votecode=$CODE\"" "$PACK/recorded_url.txt" 2>/dev/null \
  || fail "vote page not opened with the vote code: $(cat "$PACK/recorded_url.txt" 2>/dev/null)"
grep -q "http://[^ ]*/compos/tonvalo/votesystem/index.php?votecode=" "$PACK/recorded_url.txt" \
  || fail "vote page address: $(cat "$PACK/recorded_url.txt")"
[ "$(od -An -tu1 -v "$PACK/votes.dat" | tr -s ' \n' ' ')" = "$BYTES " ] \
  || fail "votes.dat: $(od -An -tu1 -v "$PACK/votes.dat" 2>/dev/null)"
log "close asked twice, opened $(head -1 "$PACK/recorded_url.txt" | tr -d '\r'), wrote votes.dat"
wineserver -w 2>/dev/null

# ---- Next start restores the votes; Cancel keeps the window, No closes without submitting --
start_player
scroll_to_entry; click 60 "$ROW_Y"; shot restored
[ "$(diffcount strip7 restored $STRIP)" -eq 0 ] || fail "the vote was not restored"
click 268 7
answer Return || fail "no first question"
answer Escape || fail "no submit question"
sleep 1
kill -0 "$PID" 2>/dev/null && [ -n "$(geometry "$MAIN")" ] || fail "Cancel closed the window"
click 10 7    # the menu button opens the popup menu; its last item is Exit
sleep 0.5; xdotool key Up; sleep 0.2; xdotool key Return
answer Return || fail "Exit in the popup menu asked nothing"
answer n || fail "no submit question (second close)"
wait_exit || fail "No did not close the player"
[ "$(grep -c votecode "$PACK/recorded_url.txt")" -eq 1 ] || fail "No submitted the votes"
[ "$(stat -c %s "$PACK/votes.dat")" -eq 23 ] || fail "votes.dat lost"
log "votes restored; Cancel keeps the window open; Exit from the menu, then No, closes without submitting"
wineserver -w 2>/dev/null

# ---- A missing plug-in: the message, and the votes are still restored and kept ------------
rm -f "$PACK/in_festalon.dll"
start_player
[ "$STARTUP_BOXES" -ge 1 ] || fail "no message for the missing in_festalon.dll"
scroll_to_entry; click 60 "$ROW_Y"; shot restored2
[ "$(diffcount strip7 restored2 $STRIP)" -eq 0 ] || fail "votes not restored after a failed registration"
click 268 7
answer Return || fail "no first question (missing plug-in)"
answer n || fail "no submit question (missing plug-in)"
wait_exit || fail "the player did not close (missing plug-in)"
[ "$(od -An -tu1 -v "$PACK/votes.dat" | tr -s ' \n' ' ')" = "$BYTES " ] \
  || fail "votes.dat changed after a failed registration"
log "missing in_festalon.dll: message shown, votes restored and kept"
wineserver -w 2>/dev/null

# ---- A plug-in missing early in the list: the ones after it are still registered ----------
# in_ayx.dll comes before in_festalon.dll: without it, an NES entry (position 20) still plays.
if [ -f "$B/bin/in_nes.dll" ]; then
  cp -f "$B/bin/in_nes.dll" "$PACK/in_festalon.dll"
  rm -f "$PACK/in_ayx.dll"
  start_player
  [ "$STARTUP_BOXES" -ge 1 ] || fail "no message for the missing in_ayx.dll"
  click 60 120   # row 0: the list takes the keyboard
  for i in $(seq 1 20); do xdotool windowfocus "$MAIN" 2>/dev/null; xdotool key Down; sleep 0.1; done
  s0=$(capture_size 2>/dev/null || echo 0)
  xdotool windowfocus --sync "$MAIN" 2>/dev/null; xdotool key Return; sleep 4
  [ "$(capture_size)" -gt "$s0" ] || fail "the NES entry is silent without in_ayx.dll"
  log "missing in_ayx.dll: message shown, the NES entry after it plays ($(( $(capture_size) - s0 )) bytes)"
  kill "$PID" 2>/dev/null; wineserver -k 2>/dev/null
fi
echo "PASS"
