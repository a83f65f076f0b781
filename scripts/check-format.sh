#!/usr/bin/env bash
# Checks that the C and C++ files changed since the whole tree was formatted (the working tree
# included) still match .clang-format; every file when that commit is not in the history (a
# shallow clone). Prints the files that differ and `clang-format -i` fixes them.
# Usage: scripts/check-format.sh [BASE_COMMIT]
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14  # the formatting depends on the version: the one Debian 12 carries
base=${1:-$(git log -1 --format=%H --fixed-strings --grep='Format the whole tree with .clang-format' 2>/dev/null || true)}
patterns=('*.cpp' '*.h' '*.c' '*.hpp')
if [ -n "$base" ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- "${patterns[@]}"
                       git ls-files --others --exclude-standard -- "${patterns[@]}")
else
  mapfile -t files < <(git ls-files -- "${patterns[@]}")
fi
[ ${#files[@]} -eq 0 ] && exit 0
# One run over all of them: each place that differs is reported as "FILE:LINE:COL: error: ...".
report=$("$format" --dry-run -Werror "${files[@]}" 2>&1) && exit 0
mapfile -t unformatted < <(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" | sort -u)
if [ ${#unformatted[@]} -eq 0 ]; then
  echo "$report" | head -20  # clang-format itself failed
  exit 1
fi
echo "not formatted as .clang-format says (fix: $format -i FILE):"
printf '  %s\n' "${unformatted[@]}"
exit 1
