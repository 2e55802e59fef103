#!/usr/bin/env bash
# Installs what is missing and builds the Debian packages of the last commit with
# dpkg-buildpackage -us -uc, in a fresh clone (uncommitted changes are left out), into dist/:
# the source package, the game, its libraries and their development files, their debugging
# symbols, the .changes and .buildinfo files; then checks them with lintian (nothing at all,
# info tags included) and for hardening (packaging/check_hardening.sh).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] \
  || echo "package.sh: uncommitted changes are not in the packages, which are of $commit" >&2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q --no-local . "$work/sauno"
git -C "$work/sauno" checkout -q --detach "$commit"
log="$work/build.log"
if ! (cd "$work/sauno" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage -us -uc >"$log" 2>&1); then
  tail -40 "$log"
  echo "package.sh: dpkg-buildpackage failed; the whole log is in dist/build.log" >&2
  mkdir -p dist && cp "$log" dist/build.log
  exit 1
fi
mkdir -p dist
rm -f dist/sauno_* dist/sauno-* dist/libsauno* dist/build.log
find "$work" -maxdepth 1 -type f -exec cp {} dist/ \;
changes=$(ls dist/sauno_*.changes)
lintian --display-info --fail-on error,warning,info "$changes"
bash packaging/check_hardening.sh dist/build.log dist/*.deb >/dev/null \
  || { bash packaging/check_hardening.sh dist/build.log dist/*.deb; exit 1; }
ls dist/sauno_* dist/sauno-* dist/libsauno*
