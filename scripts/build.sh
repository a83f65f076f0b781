#!/usr/bin/env bash
# Configures and builds one tree; the full log stays in BUILD_DIR/build.log. A tree is
# configured when it is new or when cmake arguments are given.
# Usage: scripts/build.sh [BUILD_DIR] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
mkdir -p "$dir"
if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
fi
if ! cmake --build "$dir" -- -j"$(nproc)" >"$dir/build.log" 2>&1; then
  grep -E 'error|Error|FAILED' -A5 "$dir/build.log" | head -150
  exit 1
fi
grep -E 'warning:' "$dir/build.log" | sort -u | head -50 || true
