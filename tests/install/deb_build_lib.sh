# Sourced by the package tests, after e2e_lib.sh. The packages of the commit under test, built as
# a distribution builds them:
#   build_packages SOURCE DIR   a fresh clone of SOURCE's HEAD in DIR/sauno, built there with
#                               dpkg-buildpackage -us -uc (its verbose log DIR/build.log, its
#                               results beside the clone in DIR); fails the test when it fails
#   package_files DIR           the .deb files built in DIR, one a line, sorted
# Uncommitted changes in SOURCE are not in the packages: the test says so.

build_packages() {
  local source="$1" dir="$2" commit started
  commit=$(git -C "$source" rev-parse HEAD 2>/dev/null) || fail "$source is not a git clone: no commit to package"
  [ -z "$(git -C "$source" status --porcelain --untracked-files=no 2>/dev/null)" ] \
    || echo "note: $source has uncommitted changes; the packages are built from commit $commit alone"
  rm -rf "$dir" && mkdir -p "$dir" || fail "no folder $dir"
  git clone -q --no-local "$source" "$dir/sauno" && git -C "$dir/sauno" checkout -q --detach "$commit" \
    || fail "no clone of $commit in $dir"
  started=$(date +%s)
  # The tests run in ./test.sh, not in the package build.
  (cd "$dir/sauno" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
     dpkg-buildpackage -us -uc >"$dir/build.log" 2>&1) \
    || fail "dpkg-buildpackage in $dir/sauno: $(tail -30 "$dir/build.log")"
  echo "packages of $commit built in $dir in $(( $(date +%s) - started )) s"
}

package_files() {
  find "$1" -maxdepth 1 -name '*.deb' | LC_ALL=C sort
}
