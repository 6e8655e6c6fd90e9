#!/bin/sh
# Runs a program on a private X server (Xvfb, 1600 × 1000 × 24) of its own, on a display number
# the server picks itself, and stops the server afterwards.
# usage: xvfb.sh PROGRAM [ARGS...]
set -eu
fifo=$(mktemp -u "${TMPDIR:-/tmp}/lumo-xvfb-XXXXXX")
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
cleanup() { kill "$server" 2>/dev/null || true; rm -f "$fifo"; }
trap cleanup EXIT INT TERM
read -r display <"$fifo"
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
"$@"
