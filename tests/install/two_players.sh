# Sourced by the installation tests, after e2e_lib.sh. two_players LAUNCHER SCORES: two
# players of the machine (users made for the test and removed after it, neither in the scores
# group), each running the installed game through its launcher, both store a visit in the one
# shared table; neither can write the table's files except through the game.
two_players() {
  local launcher="$1" scores="$2"
  made_users=()
  for u in sauno-e2e-a sauno-e2e-b; do
    if ! id "$u" >/dev/null 2>&1; then
      useradd --no-create-home --shell /usr/sbin/nologin "$u" || fail "cannot add user $u"
      made_users+=("$u")
    fi
    id -nG "$u" | grep -qw games && fail "$u is in the games group"
  done
  remove_users() {
    local u
    for u in sauno-e2e-a sauno-e2e-b; do pkill -9 -u "$u" -x sauno 2>/dev/null; done
    for u in "${made_users[@]}"; do userdel "$u" 2>/dev/null; done
    # A test's own cleaning (an installed package), when it has one.
    if declare -F after_players >/dev/null; then after_players; fi
    e2e_cleanup
  }
  trap remove_users EXIT
  own_display
  start_as() {
    (cd / && exec runuser -u "$1" -- env DISPLAY="$DISPLAY" SAUNO_MESSAGES=stderr HOME=/tmp "$launcher") \
      >"$E2E_SCRATCH/$1.out" 2>&1 &
    GAME_PID=$!
    E2E_PIDS+=("$GAME_PID")
    local i
    for i in $(seq 150); do
      GAME_WID=$(xdotool search --all --pid "$(pgrep -P "$GAME_PID" -x sauno || echo "$GAME_PID")" --name '^Form1$' 2>/dev/null | head -1)
      [ -n "$GAME_WID" ] && x xwininfo -id "$GAME_WID" 2>/dev/null | grep -q IsViewable && break
      GAME_WID=""
      sleep 0.1
    done
    [ -n "$GAME_WID" ] || fail "no window for $1: $(cat "$E2E_SCRATCH/$1.out")"
    focus
  }
  before=$(records "$scores" | grep -c .)
  start_as sauno-e2e-a
  tap Return
  start_as sauno-e2e-b
  tap Return
  started=$SECONDS
  until [ "$(records "$scores" | grep -c .)" -ge $((before + 2)) ]; do
    [ $((SECONDS - started)) -ge 90 ] &&
      fail "the players stored $(($(records "$scores" | grep -c .) - before)) of 2 results: $(cat "$E2E_SCRATCH"/sauno-e2e-*.out)"
    sleep 0.5
  done
  "$BUILD/sauno-table" verify "$scores" enkat >/dev/null || fail "the shared table does not verify"
  for f in "$scores"/*; do
    [ "$(stat -c '%G' "$f")" = games ] || fail "$(basename "$f") left the scores group"
  done
  local f
  for f in "$scores"/*; do
    runuser -u sauno-e2e-a -- sh -c ": >> '$f'" 2>/dev/null && fail "a player can write $(basename "$f") without the game"
  done
}

# Sourced with two_players, and run after it. index_made_again LAUNCHER SCORES: the table's index
# file is lost and one player's game makes it again (and says that the index the game reads by
# must be built with create-scores); then root runs that, and the other player's result is stored.
# Then the same with the index file made again by root's `sauno-table repair`. Each file made again
# is the games group's and group-writable, as the data file is, whoever made it.
index_made_again() {
  local launcher="$1" scores="$2" index="$2/enkat.IDX" out
  stop_players() {
    local u
    for u in sauno-e2e-a sauno-e2e-b; do pkill -9 -u "$u" -x sauno 2>/dev/null; done
    sleep 0.5
  }
  shared_as_data() {
    local f
    for f in "$@"; do
      [ "$(stat -c '%G %a' "$f")" = "games 664" ] || fail "$(basename "$f"): $(stat -c '%U:%G %a' "$f") after $what"
    done
  }
  one_visit_of() {
    local before started
    before=$(records "$scores" | grep -c .)
    start_as "$1"
    tap Return
    started=$SECONDS
    until [ "$(records "$scores" | grep -c .)" -gt "$before" ]; do
      [ $((SECONDS - started)) -ge 90 ] && fail "$1's result was not stored after $what: $(cat "$E2E_SCRATCH/$1.out")"
      sleep 0.5
    done
    stop_players
  }
  local what="the first player's game made the index file"
  stop_players
  rm "$index"
  out=$(cd / && timeout 60 runuser -u sauno-e2e-a -- env DISPLAY="$DISPLAY" SAUNO_MESSAGES=stderr HOME=/tmp \
        "$launcher" 2>&1) && fail "the game played on without its index aika"
  grep -q "sauno-table create-scores $scores" <<<"$out" || fail "the game did not say how to mend its index: $out"
  [ "$(stat -c '%U' "$index")" = sauno-e2e-a ] || fail "the index file was not made by the player's game"
  shared_as_data "$index"
  sauno-table create-scores "$scores" >/dev/null || fail "create-scores after the player's game"
  shared_as_data "$index"
  one_visit_of sauno-e2e-b

  what="root's repair made the index file"
  rm "$index"
  sauno-table repair "$scores" enkat >/dev/null || fail "root's repair"
  shared_as_data "$index"
  sauno-table create-scores "$scores" >/dev/null || fail "create-scores after root's repair"
  shared_as_data "$index"
  one_visit_of sauno-e2e-b
  # An index header nothing can read: root's repair puts it aside and makes it anew.
  what="root's repair put the index file aside"
  head -c 4096 /dev/zero | dd of="$index" conv=notrunc status=none
  chmod 0600 "$index"
  sauno-table repair "$scores" enkat >/dev/null || fail "root's repair of a damaged index file"
  shared_as_data "$index" "$index.damaged"
  rm "$index.damaged"
  sauno-table create-scores "$scores" >/dev/null || fail "create-scores after the damaged index"
  one_visit_of sauno-e2e-a
  "$BUILD/sauno-table" verify "$scores" enkat >/dev/null || fail "the shared table does not verify"
}
