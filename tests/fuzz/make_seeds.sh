#!/usr/bin/env bash
# Makes the seed corpora in corpus/ anew from the project's own tools and tests: tables and CSV by
# the table tool, WAV files by sox as the sound tests make them, pictures and models by the
# tests' encoder and the model writer (SeedFiles.cpp), settings and scene descriptions from the
# game's own files and a few written here. Run by hand when a reader's format grows; the seeds
# are kept in the repository.
#
#   tests/fuzz/make_seeds.sh [BUILD-DIR]   (an ordinary build; default build; sauno-table is built there)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="$(cd "${1:-$source_dir/build}" && pwd)"
corpus="$here/corpus"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --build "$build_dir" --target sauno-table >/dev/null
tool="$build_dir/sauno-table"

# Tables: four bytes (little-endian) of data-file length, the data file, the index file.
u32le() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 24 & 255)))"; }
pack() {
  local dir="$1" table="$2" out="$3"
  { u32le "$(stat -c %s "$dir/$table.DAT")"; cat "$dir/$table.DAT" "$dir/$table.IDX"; } >"$out"
}
rm -rf "$corpus"/*
mkdir -p "$corpus"/{fuzz_table,fuzz_csv_import,fuzz_wav,fuzz_settings,fuzz_scene,fuzz_picture,fuzz_3ds}

mkdir "$work/scores" "$work/types"
"$tool" create-scores "$work/scores" >/dev/null
printf 'Aino\t300\nVeikko\t451\nLiisa\t120\n' | "$tool" insert "$work/scores" enkat --stdin >/dev/null
"$tool" delete "$work/scores" enkat nimi=Liisa >/dev/null
pack "$work/scores" enkat "$corpus/fuzz_table/scores"

fields="s:string:20 f:fixedchar:5 d:date t:time ts:timestamp b:boolean si:smallint i:integer w:word li:largeint
        fl:float c:currency a:autoinc by:bytes:4 vb:varbytes:6"
# shellcheck disable=SC2086
"$tool" create "$work/types" t $fields --primary a --index name=s:unique:nocase --index when=ts-,fl:compress=3 >/dev/null
"$tool" insert "$work/types" t 's=he said "hi", ok' f=ab d=2026-12-10 t=12:34:56.789 'ts=2026-12-10 01:02:03.004' \
  b=True si=-5 i=123456 w=65535 li=-9000000000 fl=3.25 c=12.5 by=0a0b0c0d vb=01020304 >/dev/null
"$tool" insert "$work/types" t s=toinen i=7 'ts=0001-01-01' fl=-0.5 >/dev/null
"$tool" insert "$work/types" t s=kolmas d=9999-12-31 t=23:59:59.999 >/dev/null
"$tool" delete "$work/types" t s=toinen >/dev/null
pack "$work/types" t "$corpus/fuzz_table/types"

# CSV as export writes it for the import target's table (the same fields), and by hand.
"$tool" export "$work/types" t --csv >"$corpus/fuzz_csv_import/export.csv"
printf 'i,s,ts\n1,"two\nlines",2026-01-02 03:04\n2,"a ""quoted"" one",\n' >"$corpus/fuzz_csv_import/quoted.csv"
printf 's,i\r\nsame,1\r\nSAME,2\r\n' >"$corpus/fuzz_csv_import/clash.csv"

# WAV files, a few samples each, in the formats the decoder reads.
sox_seed() { sox -V1 -n -r 8000 "$@" synth 0.01 sine 440; }
sox_seed -c 1 -b 8 -e unsigned-integer "$corpus/fuzz_wav/pcm8.wav"
sox_seed -c 2 -b 16 -e signed-integer "$corpus/fuzz_wav/pcm16_stereo.wav"
sox_seed -c 1 -b 32 -e floating-point "$corpus/fuzz_wav/float.wav"
sox_seed -c 1 -e mu-law "$corpus/fuzz_wav/mulaw.wav"
sox_seed -c 1 -e a-law "$corpus/fuzz_wav/alaw.wav"
sox_seed -c 1 -e ima-adpcm "$corpus/fuzz_wav/ima_adpcm.wav"
sox_seed -c 2 -e ms-adpcm "$corpus/fuzz_wav/ms_adpcm.wav"
sox_seed -c 1 -e gsm-full-rate "$corpus/fuzz_wav/gsm.wav"

cp "$source_dir/game/settings.ini" "$corpus/fuzz_settings/game.ini"
printf '[graphics]\nRESOW = 0x400\nresoh=$300\n mode = "fullscreen"\n# c\n[Misc]\nname=\nName=toinen\nmaxfps=-1\n' \
  >"$corpus/fuzz_settings/cases.ini"

cp "$source_dir/game/sauno.scene.in" "$corpus/fuzz_scene/game.scene"
cat >"$corpus/fuzz_scene/values.scene" <<'SCENE'
TRoot R {
  Text = "a \"quoted\" \x41\n"
  Number = -12
  Real = 1.5e-3
  Flag = true
  Inner.Bytes = hex"00FF 1 0"
  Options = [a, b]
  Entries = ( { Label = "x" } { Label = "y" Entries = ( { Label = "z" } ) } )
  TBox a { Peer = b Position.Coordinates = hex"3333CB40 00008040 00008040 0000803F" }
  TBox b { TBox c { } }
}
SCENE

c++ -std=c++20 -O1 -I"$source_dir" -I"$source_dir/tools/make_model" -I"$source_dir/tests/material" \
  -I"$source_dir/tests/mesh" "$here/SeedFiles.cpp" "$source_dir/tools/make_model/Writer3DS.cpp" \
  "$source_dir/mesh/stream.cpp" -ljpeg -o "$work/seed_files"
"$work/seed_files" "$corpus/fuzz_picture" "$corpus/fuzz_3ds"

du -sh "$corpus"/*
