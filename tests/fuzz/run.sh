#!/usr/bin/env bash
# Builds the fuzz targets with clang (a build folder of their own, configured with SAUNO_FUZZ=ON)
# and runs each over its seed corpus for a while. Exit status 1 when a target finds a fault: its
# input is kept as BUILD-DIR/crashes/TARGET-..., and `BUILD-DIR/tests/fuzz/TARGET FILE` replays it.
#
#   tests/fuzz/run.sh [--seconds N] [--build-dir DIR] [--fresh] [TARGET...]
#
# --seconds   how long each target runs (default 300)
# --build-dir the fuzz build folder (default build-fuzz beside the sources)
# --fresh     start from the seeds alone; otherwise what earlier runs found is kept in
#             BUILD-DIR/corpus/TARGET and grows from run to run
# TARGET      fuzz_table, fuzz_csv_import, fuzz_wav, fuzz_settings, fuzz_scene, fuzz_picture,
#             fuzz_3ds (default: all of them)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
seconds=300
build_dir="$source_dir/build-fuzz"
fresh=0
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --build-dir) build_dir="$2"; shift 2 ;;
    --fresh) fresh=1; shift ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
((${#targets[@]})) || targets=(fuzz_table fuzz_csv_import fuzz_wav fuzz_settings fuzz_scene fuzz_picture fuzz_3ds)

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "run.sh: clang is not installed (scripts/deps.sh installs it)" >&2
  exit 1
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
start=$(date +%s)
# -O1 keeps the build short and the checks' reports exact; assertions stay in.
cmake -S "$source_dir" -B "$build_dir" -DSAUNO_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_C_FLAGS_FUZZ="-O1 -g" -DCMAKE_CXX_FLAGS_FUZZ="-O1 -g" "${launcher[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}" >"$build_dir/build.log" 2>&1 || {
  tail -n 40 "$build_dir/build.log" >&2
  echo "run.sh: the fuzz build failed (all of it in $build_dir/build.log)" >&2
  exit 1
}
echo "fuzz build: $(($(date +%s) - start)) s"

# The targets' scratch files, on a memory file system where there is one; a target that crashes
# leaves its own behind, and this goes with them.
scratch_base=/dev/shm
[ -d "$scratch_base" ] || scratch_base="${TMPDIR:-/tmp}"
SAUNO_FUZZ_SCRATCH="$(mktemp -d "$scratch_base/sauno-fuzz-run-XXXXXX")"
export SAUNO_FUZZ_SCRATCH
trap 'rm -rf "$SAUNO_FUZZ_SCRATCH"' EXIT

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$build_dir/crashes"
failed=()
for target in "${targets[@]}"; do
  seeds="$here/corpus/$target"
  work="$build_dir/corpus/$target"
  ((fresh)) && rm -rf "$work"
  mkdir -p "$work"
  log="$build_dir/$target.log"
  # New inputs go to the working corpus; the seeds in the repository are only read.
  if "$build_dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
       -artifact_prefix="$build_dir/crashes/$target-" -print_final_stats=1 "$work" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ${runs:-?} inputs in $seconds s, no fault"
  else
    failed+=("$target")
    echo "$target: FAULT (log: $log)"
    # What went wrong, where, and the input that shows it.
    grep -E '^==[0-9]+==ERROR|runtime error|^==[0-9]+== ERROR' "$log" | head -n 3 || true
    grep -E '^    #[0-9]+ ' "$log" | head -n 10 || true
    grep -E '^SUMMARY|Test unit written' "$log" || true
  fi
done
echo "fuzz step: $(($(date +%s) - start)) s"
if ((${#failed[@]})); then
  echo "faults found by: ${failed[*]}" >&2
  exit 1
fi
