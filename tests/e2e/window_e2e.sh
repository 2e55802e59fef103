#!/usr/bin/env bash
# The window a player can size: no largest size in its hints but a smallest one, the room
# filling it resized from outside (to 1376 x 904 and to the whole screen, as a maximise does);
# on a screen of 192 pixels per inch, told by Xft.dpi or by the screen's millimetres, the
# window opens at 1376 x 904 and the texts stand twice as far and twice as tall; full screen
# there keeps its texts as at 96.
set -uo pipefail
BUILD="$1"
source "$(dirname "$0")/e2e_lib.sh"
SCREEN=1600x1000x24
own_display "$SCREEN"
shots="$BUILD/screenshots" game="$E2E_SCRATCH/game" scores="$E2E_SCRATCH/scores/data"
mkdir -p "$shots"
make_game "$game" "$scores" ""

# A fresh server for the next part: the game and the old server go first.
next_display() {
  kill -9 "$GAME_PID" 2>/dev/null; wait "$GAME_PID" 2>/dev/null
  kill "$E2E_XVFB" 2>/dev/null; wait "$E2E_XVFB" 2>/dev/null
  own_display "$@"
}
client_size() { x xwininfo -id "$GAME_WID" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
# Waits up to 3 s for the window's size to be $1.
wait_size() {
  local i
  for i in $(seq 30); do [ "$(client_size)" = "$1" ] && return 0; sleep 0.1; done
  fail "the window is $(client_size), not $1"
}
# The box W x H + X + Y of the white ink in a rectangle of a shot.
ink_box() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -fx '(r>0.85&&g>0.85&&b>0.85)?1:0' -format '%@' info:
}
# "height top" of the ink of "Temperature:", whose text stands at (0, 65) at 96.
temperature_ink() {
  local s=$2 box
  box=$(ink_box "$1" 0 $((60 * s)) $((95 * s)) $((28 * s)))
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no ink of \"Temperature:\" in $1 ($box)"
  echo "${BASH_REMATCH[2]} $((BASH_REMATCH[4] + 60 * s))"
}
# The room, not the black of a window it does not fill, near the corners of a shot of W x H.
room_fills() {
  local file="$1" w="$2" h="$3" corner m
  for corner in "$((w - 60)) $((h - 60))" "$((w - 60)) 200" "200 $((h - 60))"; do
    set -- $corner
    m=$(mean_of "$file" "$1" "$2" 50 50)
    awk -v m="$m" 'BEGIN { exit !(m > 0.04) }' || fail "no room at $1,$2 of the $w x $h window (mean $m)"
  done
}

# ---- 96 pixels per inch: the size hints, a resize and a maximise from outside ----
start_game "$game"
wait_size 688x452
hints=$(x xprop -id "$GAME_WID" WM_NORMAL_HINTS)
grep -q 'minimum size: 320 by 240' <<<"$hints" || fail "no minimum of 320 x 240 in the hints: $hints"
grep -qi 'maximum size' <<<"$hints" && fail "the hints keep a maximum size: $hints"
wait_drawn "$shots/window_96.png"
read -r ink96 top96 < <(temperature_ink "$shots/window_96.png" 1)
# All of it on the screen, where a screenshot sees it.
x xdotool windowmove "$GAME_WID" 0 0 windowsize "$GAME_WID" 1376 904
wait_size 1376x904
sleep 0.5
shot "$shots/window_96_resized.png"
room_fills "$shots/window_96_resized.png" 1376 904
read -r ink top < <(temperature_ink "$shots/window_96_resized.png" 1)
[ "$ink $top" = "$ink96 $top96" ] || fail "resized, the texts changed: ink $ink at $top, was $ink96 at $top96"
read -r sw sh < <(x xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
x xdotool windowmove "$GAME_WID" 0 0 windowsize "$GAME_WID" "$sw" "$sh"
wait_size "${sw}x$sh"
sleep 0.5
shot "$shots/window_96_screen.png"
room_fills "$shots/window_96_screen.png" "$sw" "$sh"

# ---- Xft.dpi 192 (the server keeps its resources only while it does not reset) ----
next_display "$SCREEN" -noreset
x xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t192\n')" || fail "cannot set Xft.dpi"
start_game "$game"
wait_size 1376x904
x xdotool windowmove "$GAME_WID" 0 0
hints=$(x xprop -id "$GAME_WID" WM_NORMAL_HINTS)
grep -q 'minimum size: 640 by 480' <<<"$hints" || fail "at 192 no minimum of 640 x 480 in the hints: $hints"
sleep 1
shot "$shots/window_192.png"
room_fills "$shots/window_192.png" 1376 904
read -r ink top < <(temperature_ink "$shots/window_192.png" 2)
# Twice as tall and twice as far down, give or take the rasteriser's rounding.
[ $((ink * 10)) -ge $((ink96 * 18)) ] && [ $((ink * 10)) -le $((ink96 * 22)) ] ||
  fail "at 192 the glyphs are $ink pixels tall, at 96 $ink96"
[ $((top - 2 * top96)) -ge -3 ] && [ $((top - 2 * top96)) -le 3 ] || fail "at 192 the text's ink starts at $top, at 96 at $top96"
echo "Xft.dpi 192: 1376 x 904, glyphs $ink pixels tall (at 96: $ink96), ink from $top (at 96: $top96)"

# ---- full screen at 192: the settings' size, the texts as at 96 ----
fgame="$E2E_SCRATCH/fullgame"
make_game "$fgame" "$scores" "[Graphics]\nresow=${SCREEN%%x*}\nresoh=$(cut -dx -f2 <<<"$SCREEN")\nmode=fullscreen\n"
kill -9 "$GAME_PID" 2>/dev/null; wait "$GAME_PID" 2>/dev/null
start_game "$fgame"
take_fullscreen_window || fail "no full-screen window at 192"
sleep 0.5
shot "$shots/fullscreen_192.png"
read -r ink top < <(temperature_ink "$shots/fullscreen_192.png" 1)
[ $((ink - ink96)) -ge -1 ] && [ $((ink - ink96)) -le 1 ] && [ $((top - top96)) -ge -1 ] && [ $((top - top96)) -le 1 ] ||
  fail "full screen at 192: ink $ink at $top, in the window at 96 $ink96 at $top96"

# ---- a screen of 192 by its millimetres alone ----
next_display "$SCREEN" -dpi 192
start_game "$game"
wait_size 1376x904
echo "window: sizeable, no maximum; 1376 x 904 at Xft.dpi 192 and at a screen of 192 pixels per inch"
