#!/usr/bin/env bash
# Usage: check_layers.sh SOURCE_DIR
#
# Every `#include "..."` or `#include <...>` of a source or header file may name a file of its
# own area or of a lower tier, never one of a higher tier or of another area of its own tier.
# Tiers, lowest first:
#
#   0  Common                          the port framework, the floor of everything
#   1  charset, pattern                libraries over Common, unaware of each other
#   2  mime                            over Common and charset
#   3  nif/<library>, ports/<program>  each deliverable folder an area of its own
#   4  drivers/<driver>                each deliverable folder an area of its own
#   5  bench, tests                    benchmarks and cross-deliverable tests
#
# A folder's tests/ belongs to its area. A quoted include is resolved beside the including file
# first, then from SOURCE_DIR; an angle-bracket one from SOURCE_DIR only, as the compiler finds it
# through the include folders. One that names no file of the tree (a system or runtime header) is
# not looked at. The files' includes must also form no circle: no file may reach itself by
# following them. Each fault is printed as FILE:LINE with what it includes; the exit status is
# 1 when there is any.
set -u
cd "${1:?usage: check_layers.sh SOURCE_DIR}" || exit 2

areas=(Common charset pattern mime nif ports drivers bench tests)
files=$(find "${areas[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) | LC_ALL=C sort)
[ -n "$files" ] || { echo "no sources found under $PWD"; exit 2; }

# The file list first, then the include lines as FILE:LINE:TEXT.
{
  echo "$files"
  echo "--includes--"
  echo "$files" | xargs grep -Hn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' || true
} | awk '
BEGIN {
  tier["Common"] = 0; tier["charset"] = 1; tier["pattern"] = 1; tier["mime"] = 2
  tier["nif"] = 3; tier["ports"] = 3; tier["drivers"] = 4; tier["bench"] = 5; tier["tests"] = 5
  split("nif ports drivers", split_by_folder, " ")
  for (i in split_by_folder) per_deliverable[split_by_folder[i]] = 1
}
# "a/b/../c" -> "a/c"; "./x" -> "x"; null when the path leaves the tree.
function normalize(path,   n, parts, i, out, depth, kept) {
  n = split(path, parts, "/")
  depth = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == "..") { if (depth == 0) return ""; depth--; continue }
    kept[++depth] = parts[i]
  }
  out = ""
  for (i = 1; i <= depth; i++) out = out (i > 1 ? "/" : "") kept[i]
  return out
}
function folder(path) { return path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/) - 1) : "" }
function area(path,   parts) {
  split(path, parts, "/")
  return (parts[1] in per_deliverable) ? parts[1] "/" parts[2] : parts[1]
}
function tierOf(path,   parts) { split(path, parts, "/"); return tier[parts[1]] }
function dfs(node,   n, next_nodes, i, w, j, ring) {
  state[node] = 1
  stack[++depth] = node
  n = split(edges[node], next_nodes, SUBSEP)
  for (i = 2; i <= n; i++) {
    w = next_nodes[i]
    if (state[w] == 1) {
      ring = ""
      for (j = depth; j >= 1; j--) if (stack[j] == w) break
      for (; j <= depth; j++) ring = ring stack[j] " -> "
      print "include circle: " ring w
      faults++
    } else if (!state[w]) {
      dfs(w)
    }
  }
  depth--
  state[node] = 2
}
reading_list && $0 == "--includes--" { reading_list = 0; next }
NR == 1 { reading_list = 1 }
reading_list { known[$0] = 1; order[++count] = $0; next }
{
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  line = rest; sub(/:.*/, "", line)
  angled = rest ~ /include[[:space:]]*</
  name = rest
  if (angled) { sub(/^[^<]*</, "", name); sub(/>.*/, "", name) }
  else { sub(/^[^"]*"/, "", name); sub(/".*/, "", name) }
  beside = angled ? "" : normalize(folder(file) "/" name)
  if (beside != "" && beside in known) target = beside
  else if (normalize(name) in known) target = normalize(name)
  else next
  if (target == file) next
  edges[file] = edges[file] SUBSEP target
  if (area(target) != area(file) && tierOf(target) >= tierOf(file)) {
    printf "%s:%s: includes %s: %s (tier %d) may include only its own area and lower tiers, not %s (tier %d)\n",
           file, line, (angled ? "<" name ">" : "\"" name "\""), area(file), tierOf(file), area(target), tierOf(target)
    faults++
  }
}
END {
  for (i = 1; i <= count; i++) if (!state[order[i]]) dfs(order[i])
  if (faults) { print faults " include fault(s)"; exit 1 }
  print count " files: every include stays in its area or goes to a lower tier; no include circle"
}'
