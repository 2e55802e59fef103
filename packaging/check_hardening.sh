#!/usr/bin/env bash
# Checks that the Debian packages are built hardened:
#   check_hardening.sh BUILD_LOG DEB...
# Every ELF file in the packages (debugging symbols aside) passes every check of hardening-check
# (stack protector, fortified functions, read-only relocations, immediate binding, position
# independence, stack clash protection, control flow integrity), and blhc, which reads each
# compile and link command of the verbose build log, finds none without its hardening flags.
# A check left out for a file is in hardening-exceptions, with its reason. Prints a line a file;
# exits non-zero when anything fails.
set -uo pipefail
log="$1"
shift
HERE="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
files=0
for deb in "$@"; do
  case "$deb" in *-dbgsym_*) continue ;; esac
  tree="$work/$(basename "$deb" .deb)"
  dpkg-deb -x "$deb" "$tree" || { echo "check_hardening.sh: cannot unpack $deb"; exit 1; }
  while IFS= read -r -d '' file; do
    [ "$(head -c4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    files=$((files + 1))
    # Stack clash protection shows only in functions with a large frame; a program without one
    # is reported "unknown", which hardening-check lets pass.
    path="${file#"$tree"}"
    skip=()
    while read -r glob option _; do
      # shellcheck disable=SC2053
      [[ "$path" == /$glob ]] && skip+=("$option")
    done < <(grep -v '^#' "$HERE/hardening-exceptions")
    if out=$(hardening-check "${skip[@]}" "$file" 2>&1); then
      echo "hardened: $path ($(basename "$deb"))${skip[*]:+ (${skip[*]}: see hardening-exceptions)}"
      grep -i "unknown" <<<"$out" | sed 's/^ */    /'
    else
      echo "NOT hardened: $path ($(basename "$deb"))"
      grep -iv ": yes" <<<"$out" | tail -n +2 | sed 's/^ */    /'
      status=1
    fi
  done < <(find "$tree" -type f -print0 | sort -z)
done
[ "$files" -gt 0 ] || { echo "check_hardening.sh: no ELF file in $*"; exit 1; }
# Every hardening option blhc knows, but PIE, which the compiler gives every program by itself
# (hardening-check sees it in each program).
if out=$(blhc --bindnow "$log" 2>&1); then
  echo "blhc: every compile and link command of $(basename "$log") carries the hardening flags"
else
  echo "blhc finds commands without the hardening flags in $log:"
  head -40 <<<"$out"
  status=1
fi
exit "$status"
