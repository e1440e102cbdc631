#!/usr/bin/env bash
# Runs a command (usually a GUI test under wine-run.sh) inside a private Xvfb display.
# Usage: xvfb-run.sh <command> [args...]
set -e
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    XPID=$!
    sleep 0.5
    if kill -0 "$XPID" 2>/dev/null; then break; fi
  fi
done
trap 'kill $XPID 2>/dev/null || true' EXIT
export DISPLAY=":$n"
"$@"
