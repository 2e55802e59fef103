#!/usr/bin/env bash
# Writes the template of the game's texts, made from the sources, to OUT.
#   po/pot.sh SOURCE-DIR OUT
# Every translatable text lives in game/; the sources are given by relative path, sorted, so
# that the template's references do not depend on where the tree lies.
set -euo pipefail
src="$1" out="$2"
cd "$src"
find game -name '*.cpp' -o -name '*.h' | LC_ALL=C sort > "$out.files"
xgettext --language=C++ --from-code=UTF-8 --files-from="$out.files" --output="$out" \
  --keyword=_ --keyword=N_ --keyword=HudText --keyword=P_:1c,2 --add-comments=Translators: \
  --package-name=sauno --msgid-bugs-address=' ' --copyright-holder='The Sauno developers' \
  --no-wrap --add-location=file
rm -f "$out.files"
