#!/usr/bin/env bash
# process_text_nif of a build beside an earlier revision's wordform_nif, in real nodes, one node
# of each build per repetition in alternating order (BM_scan_node_pair of bench_wordform). The
# earlier library is built from a git worktree of REVISION (default ceb5712: the scanner before
# the scoring of a word was cut into slices and Words was bounded) into
# BUILD_DIR/wordform_baseline/REVISION with the build type of BUILD_DIR, and kept there for later
# runs; the worktree is removed once it is built. The load average is printed before and after,
# and each repetition records its own.
# Usage: bench/wordform/baseline_pair.sh BUILD_DIR [REVISION] [REPETITIONS]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: baseline_pair.sh BUILD_DIR [REVISION] [REPETITIONS]}" && pwd)
rev=${2:-ceb5712}
reps=${3:-15}
out="$build/wordform_baseline/$rev"
lib="$out/build/nif/wordform/wordform_nif"

if [ ! -f "$lib.so" ]; then
  mkdir -p "$out"
  tree="$out/src"
  remove_tree() { git -C "$src" worktree remove --force "$tree" >/dev/null 2>&1 || true; }
  remove_tree  # left by a run that was stopped
  git -C "$src" worktree prune
  trap remove_tree EXIT
  git -C "$src" worktree add --detach "$tree" "$rev" >/dev/null
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")
  cmake -S "$tree" -B "$out/build" -G Ninja ${type:+-DCMAKE_BUILD_TYPE=$type} \
    -DGATEWAY_BENCH=OFF >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
  echo "building wordform_nif of $rev in $out/build"
  cmake --build "$out/build" --target wordform_nif >"$out/build.log" 2>&1 ||
    { tail -30 "$out/build.log"; exit 1; }
  remove_tree
  trap - EXIT
fi

cmake --build "$build" --target bench_wordform >/dev/null
echo "load before: $(cat /proc/loadavg) on $(nproc) processors"
WORDFORM_BASELINE_NIF="$lib" "$build/bench/wordform/bench_wordform" \
  --benchmark_filter='BM_scan_node_pair' --benchmark_repetitions="$reps" \
  --benchmark_counters_tabular=true
echo "load after: $(cat /proc/loadavg)"
