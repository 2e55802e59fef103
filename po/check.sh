#!/usr/bin/env bash
# The catalogues are whole: the template matches the sources, and every language's file
# translates every text of it, none fuzzy, with formats that agree.
#   po/check.sh SOURCE-DIR
set -uo pipefail
src="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
bash "$src/po/pot.sh" "$src" "$work/sauno.pot" || exit 1
# The creation date is the only line that changes from one run to the next.
if ! diff <(grep -v '^"POT-Creation-Date:' "$src/po/sauno.pot") <(grep -v '^"POT-Creation-Date:' "$work/sauno.pot") \
     >"$work/pot.diff"; then
  echo "FAIL: po/sauno.pot is not up to date with the sources (cmake --build BUILD --target sauno-pot):"
  cat "$work/pot.diff"
  status=1
fi
shopt -s nullglob
for po in "$src"/po/*.po; do
  lang=$(basename "$po" .po)
  if ! msgfmt -c --statistics -o /dev/null "$po" 2>"$work/stats"; then
    echo "FAIL: $lang: $(cat "$work/stats")"
    status=1
    continue
  fi
  stats=$(cat "$work/stats")
  echo "$lang: $stats"
  case "$stats" in
    *fuzzy* | *untranslated*) echo "FAIL: $lang has texts left to translate"; status=1 ;;
  esac
  if ! msgcmp "$po" "$work/sauno.pot" 2>"$work/cmp"; then
    echo "FAIL: $lang lacks texts of the template: $(cat "$work/cmp")"
    status=1
  fi
done
exit $status
