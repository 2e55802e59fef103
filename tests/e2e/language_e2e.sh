#!/usr/bin/env bash
# The game in the player's language: with LANGUAGE=fi the start text is Finnish, drawn with its
# "ä", and "k" answers yes to the quit question; with LANGUAGE=C the text is the original one.
# The start text is compared with a picture of the expected line made by the game's own font
# code (text_picture): the white cores must agree, and the dots of the "ä" must be lit.
#   language_e2e.sh BUILD TEXT_PICTURE
set -uo pipefail
BUILD="$1" PICTURE="$2"
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin
# The build's game reads the build tree's catalogues; the installed one reads the installed ones.
mkdir -p "$GAME/data"
cp "$BUILD/sauno" "$BUILD/sauno-fonts.conf" "$GAME/"
cp "$BUILD/data/sauna2.3ds" "$BUILD"/data/*.jpg "$GAME/data/"

# Lit cores of the text (white over the room, whose wood is about 0.63 here) against the
# glyphs' coverage: a pixel counts where the glyph covers at least three quarters.
shot_cores() { convert "$1" -crop "$2x$3+0+0" +repage -fx '(r>0.9&&g>0.9&&b>0.9)?1:0' -colorspace gray "$4"; }
glyph_cores() { convert "$1" -fx 'r>0.75?1:0' "$2"; }
lit() { convert "$1" -format '%[fx:round(mean*w*h)]' info:; }

# Checks the text at the top-left of shot $1 against the line $2 (8-bit); $3 names the case.
check_text() {
  local shot="$1" text="$2" name="$3" w h diff cores
  "$PICTURE" "$E2E_SCRATCH/$name.pgm" "$text" || fail "text_picture"
  w=$(identify -format %w "$E2E_SCRATCH/$name.pgm"); h=$(identify -format %h "$E2E_SCRATCH/$name.pgm")
  glyph_cores "$E2E_SCRATCH/$name.pgm" "$E2E_SCRATCH/$name-glyphs.png"
  shot_cores "$shot" "$w" "$h" "$E2E_SCRATCH/$name-shot.png"
  cores=$(lit "$E2E_SCRATCH/$name-glyphs.png")
  diff=$(compare -metric AE "$E2E_SCRATCH/$name-glyphs.png" "$E2E_SCRATCH/$name-shot.png" null: 2>&1)
  echo "$name: $diff of $cores glyph pixels differ"
  [ "$cores" -gt 100 ] || fail "$name: the picture of the text is nearly empty"
  [ "$diff" -le $((cores / 4)) ] || fail "$name: the start text differs from the expected line ($diff of $cores pixels)"
}

# Finnish: the start text, then Escape, then "k" ends the game.
export LANGUAGE=fi
start_game "$GAME"
wait_drawn "$SHOTS/language_fi.png"
sleep 0.3; shot "$SHOTS/language_fi.png"
fi_start=$(printf 'Paina Enteri\xe4 aloittaaksesi!')
check_text "$SHOTS/language_fi.png" "$fi_start" fi
# The dots: where the line with "ä" is lit and the same line with "a" is dark.
"$PICTURE" "$E2E_SCRATCH/plain.pgm" "$(printf 'Paina Enteria aloittaaksesi!')" || fail "text_picture"
convert "$E2E_SCRATCH/fi.pgm" "$E2E_SCRATCH/plain.pgm" -compose minus_src -composite -fx 'r>0.75?1:0' "$E2E_SCRATCH/dots.png"
dots=$(lit "$E2E_SCRATCH/dots.png")
seen=$(convert "$E2E_SCRATCH/dots.png" "$E2E_SCRATCH/fi-shot.png" -compose multiply -composite -format '%[fx:round(mean*w*h)]' info:)
echo "dots of the ä: $seen of $dots lit"
[ "$dots" -ge 2 ] && [ "$seen" -eq "$dots" ] || fail "the ä of the start text is not drawn ($seen of $dots)"
tap Escape
sleep 0.4
tap k
wait_exit 5 || fail "\"k\" did not answer yes to the Finnish quit question"
[ "$GAME_STATUS" = 0 ] || fail "the game ended with status $GAME_STATUS"

# The original text, byte for byte as the description has it.
export LANGUAGE=C
start_game "$GAME"
wait_drawn "$SHOTS/language_c.png"
sleep 0.3; shot "$SHOTS/language_c.png"
check_text "$SHOTS/language_c.png" "Press enter to start!" c
tap Escape
sleep 0.4
tap y
wait_exit 5 || fail "\"y\" did not answer yes"
echo "Finnish and original start texts drawn; k and y answer yes"
