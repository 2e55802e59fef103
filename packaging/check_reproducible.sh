#!/usr/bin/env bash
# Builds the committed state twice and compares what it installs, byte for byte:
#   packaging/check_reproducible.sh [REPOSITORY [COMMIT]]
# (default: this repository's HEAD). Each build is a fresh clone, in folders of different
# names and depths, with the flags Debian builds packages with (dpkg-buildflags, all hardening),
# SOURCE_DATE_EPOCH at the commit's time, no tests, then `cmake --install` into a folder of its
# own (the packages' own double build is the package_reproducible test). The second build starts
# later than the first and runs in a time zone fourteen hours ahead, so a clock read by the
# build shows.
# Prints the differences (through diffoscope when it is installed) and exits 1 when there are
# any. SAUNO_KEEP_BUILDS=1 keeps the builds (their folder is printed).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
repo="${1:-$(git -C "$HERE" rev-parse --show-toplevel)}"
commit=$(git -C "$repo" rev-parse "${2:-HEAD}")
jobs=${JOBS:-$(nproc)}

work=$(mktemp -d "${TMPDIR:-/tmp}/sauno-repro.XXXXXX")
if [ -n "${SAUNO_KEEP_BUILDS:-}" ]; then
  echo "check_reproducible: the builds stay in $work"
else
  trap 'rm -rf "$work"' EXIT
fi

export SOURCE_DATE_EPOCH=$(git -C "$repo" log -1 --format=%ct "$commit")
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export LC_ALL=C.UTF-8
umask 022 # installed files take their modes from it

# build NAME SOURCE ZONE: clone into SOURCE, configure, build, and install into $work/out/NAME,
# in the time zone ZONE.
build() {
  local name=$1 source=$2 zone=$3 log="$work/$1.log"
  git clone -q --no-local "$repo" "$source"
  git -C "$source" checkout -q --detach "$commit"
  (
    cd "$source"
    export TZ=$zone
    # The flags as a package build gets them, the prefix map naming this clone; CMake reads
    # CFLAGS, CXXFLAGS and LDFLAGS from the environment, and the preprocessor's flags go with
    # the compilers', as debhelper passes them.
    eval "$(dpkg-buildflags --export=sh)"
    export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
    cmake -S . -B build -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
      ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER"} \
      ${CMAKE_C_COMPILER_LAUNCHER:+-DCMAKE_C_COMPILER_LAUNCHER="$CMAKE_C_COMPILER_LAUNCHER"}
    cmake --build build -j "$jobs"
    DESTDIR="$work/out/$name/install" SAUNO_SCORE_DIR=/var/games/sauno SAUNO_NO_TABLE=1 cmake --install build
  ) >"$log" 2>&1 || { echo "check_reproducible: the build in $source failed:"; tail -n 40 "$log"; exit 2; }
}

# What a tree holds: each entry's type, mode and link target or checksum, by path.
manifest() {
  (cd "$1" && find . -mindepth 1 -printf '%y %m %p %l\n' | sort -k3 | while read -r type mode path target; do
    if [ "$type" = f ]; then
      echo "$path $type $mode $(sha256sum <"$path" | cut -d' ' -f1)"
    else
      echo "$path $type $mode $target"
    fi
  done)
}

start=$(date +%s)
build a "$work/a" UTC
sleep 1 # at least a second apart, whatever the first build took
build b "$work/b/deeper/path" Pacific/Kiritimati
echo "check_reproducible: two builds of $commit in $(($(date +%s) - start)) s"

status=0
for part in install; do
  if diff -u <(manifest "$work/out/a/$part") <(manifest "$work/out/b/$part") >"$work/$part.diff"; then
    echo "check_reproducible: $part: $(find "$work/out/a/$part" -type f | wc -l) files, identical"
  else
    status=1
    echo "check_reproducible: $part differs:"
    grep '^[-+]\.' "$work/$part.diff" || true
    if command -v diffoscope >/dev/null; then
      diffoscope --no-progress --exclude-directory-metadata=recursive --text - \
        "$work/out/a/$part" "$work/out/b/$part" || true
    fi
  fi
done
exit $status
