#!/usr/bin/env bash
# Two builds of the same commit give the same bytes: the packages of package_build (in
# BUILD/package/first) and a second build of the same commit in a fresh clone at another, longer
# path, later, under another time zone and umask, compared .deb by .deb with cmp; on a
# difference, diffoscope shows it.
#   deb_reproducible.sh BUILD SOURCE
set -uo pipefail
BUILD="$1"
SOURCE="$2"
source "$(dirname "$0")/../e2e/e2e_lib.sh"
source "$(dirname "$0")/deb_build_lib.sh"
first="$BUILD/package/first"
second="$E2E_SCRATCH/another/and/a/longer/path"
[ -n "$(package_files "$first")" ] || fail "no packages in $first: package_build makes them"
[ "$(git -C "$first/sauno" rev-parse HEAD)" = "$(git -C "$SOURCE" rev-parse HEAD)" ] \
  || fail "the packages in $first are of another commit: run package_build again"
(umask 0002; TZ=Pacific/Kiritimati build_packages "$SOURCE" "$second") || exit 1
differ=0
for deb in $(package_files "$first"); do
  other="$second/$(basename "$deb")"
  [ -f "$other" ] || fail "the second build made no $(basename "$deb")"
  if ! cmp -s "$deb" "$other"; then
    differ=$((differ + 1))
    echo "$(basename "$deb") differs between the two builds:"
    diffoscope --no-progress --text - "$deb" "$other" 2>&1 | head -n 200
  fi
done
[ "$differ" = 0 ] || fail "$differ of the packages differ between two builds of the same commit"
[ "$(package_files "$first" | wc -l)" = "$(package_files "$second" | wc -l)" ] || fail "the second build made other packages"
echo "the two builds gave byte-identical packages: $(package_files "$first" | xargs -n1 basename | tr '\n' ' ')"
