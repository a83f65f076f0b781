#!/usr/bin/env bash
# Each argument is FILE=ENTRY: the file's dynamic symbol table may define ENTRY and nothing
# else of its own (ENTRY empty: nothing). Versioned names (name@VERSION) are the system
# libraries' own symbols that a program holds by copy relocation, not exports of ours.
set -u
status=0
for pair in "$@"; do
  file=${pair%%=*}
  entry=${pair#*=}
  extra=$(nm -D --defined-only "$file" | awk '{print $NF}' | grep -v '@' | grep -vxF "${entry:-/}")
  if [ -n "$extra" ]; then
    echo "$file exports more than ${entry:-nothing}:"
    echo "$extra" | head -20
    status=1
  else
    echo "$file: exports ${entry:-nothing}"
  fi
done
exit $status
