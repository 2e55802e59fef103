#!/usr/bin/env bash
# Alt+F4 in full screen ends the game at once, in the middle of a visit: gone with status 0, no
# question, nothing stored. Without a window manager the keys reach the game; with one (a stand-in
# that does what window managers do: takes the keys and asks the window that has the keyboard to
# close) they never do, and the close request must end the game all the same.
set -uo pipefail
BUILD="$1"
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin
read -r sw sh < <(x xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
[ -n "$sw" ] || fail "no screen size"
make_game "$GAME" "$SCORES" "[Graphics]\nresow=$sw\nresoh=$sh\nmode=fullscreen\n"

for wm in none stand-in; do
  start_game "$GAME"
  take_fullscreen_window || fail "no full-screen window 6 s after start (window manager: $wm)"
  focus
  tap Return
  sleep 4  # the countdown, then a second of the visit
  if [ "$wm" = stand-in ]; then
    "$BUILD/e2e_wm_alt_f4" 10 >"$E2E_SCRATCH/wm.txt" 2>&1 &
    wm_pid=$!
    E2E_PIDS+=("$wm_pid")
    for i in $(seq 50); do grep -q ready "$E2E_SCRATCH/wm.txt" && break; sleep 0.1; done
    grep -q ready "$E2E_SCRATCH/wm.txt" || fail "the stand-in window manager did not start: $(cat "$E2E_SCRATCH/wm.txt")"
  fi
  x xdotool key alt+F4
  if ! wait_exit 3; then
    left=$(for w in $(xdotool search --pid "$GAME_PID" 2>/dev/null); do
             x xwininfo -id "$w" | awk '/xwininfo:/ { n = $5 } /Map State:/ { print n, $3 }'; done)
    fail "the game still runs 3 s after Alt+F4 in full screen (window manager: $wm); its windows: $left"
  fi
  [ "$GAME_STATUS" = 0 ] || fail "exit status $GAME_STATUS after Alt+F4 (window manager: $wm)"
  if [ "$wm" = stand-in ]; then
    wait "$wm_pid"
    grep -q '^closed' "$E2E_SCRATCH/wm.txt" || fail "the window manager did not ask to close: $(cat "$E2E_SCRATCH/wm.txt")"
  fi
  stored=$(records "$SCORES") || fail "cannot list the table"
  [ -z "$stored" ] || fail "Alt+F4 stored a result (window manager: $wm): $stored"
done
echo "Alt+F4 in full screen ends the game, with and without a window manager"
