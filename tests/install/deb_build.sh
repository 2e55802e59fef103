#!/usr/bin/env bash
# The Debian packages built from a fresh clone of the commit under test with dpkg-buildpackage
# (into BUILD/package/first, where the package tests find them): the game, the libraries, their
# development files and the debugging symbols of the game and the libraries; lintian clean on the source and
# binary packages, info tags included; every ELF file hardened, and every command of the
# build log with its hardening flags.
#   deb_build.sh BUILD SOURCE
set -uo pipefail
BUILD="$1"
SOURCE="$2"
source "$(dirname "$0")/../e2e/e2e_lib.sh"
source "$(dirname "$0")/deb_build_lib.sh"
dir="$BUILD/package/first"
build_packages "$SOURCE" "$dir"
version=$(dpkg-parsechangelog -l "$dir/sauno/debian/changelog" -S Version)
made=$(package_files "$dir" | xargs -n1 basename | LC_ALL=C sort | tr '\n' ' ')
arch=$(dpkg --print-architecture)
expected=""
# The development package holds no object code, so it has no debugging symbols.
for p in libsauno-dev libsauno0 libsauno0-dbgsym sauno sauno-dbgsym; do
  expected+="${p}_${version}_$arch.deb "
done
expected=$(tr ' ' '\n' <<<"$expected" | LC_ALL=C sort | grep . | tr '\n' ' ')
[ "$made" = "$expected" ] || fail "dpkg-buildpackage made $made, not $expected"
! grep -q "BUILD_TESTING=OFF" "$dir/build.log" && fail "the package build builds the tests"
changes="$dir/sauno_${version}_$arch.changes"
# Its standard error says only that it runs as root, which the test may.
lint=$(lintian --display-info --fail-on error,warning,info "$changes" 2>"$dir/lintian.err") \
  || fail "lintian: $lint $(cat "$dir/lintian.err")"
[ -z "$lint" ] || fail "lintian reports: $lint"
bash "$SOURCE/packaging/check_hardening.sh" "$dir/build.log" $(package_files "$dir") || fail "the packages are not hardened"
echo "lintian clean (info tags included) on $(basename "$changes") and every package in it"
