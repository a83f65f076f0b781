// The node half of the wordform benchmark: the texts written where a node reads them, and one
// node that loads a given wordform_nif and times process_text_nif over a text.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace wordform_bench {

enum text_kind { html = 0, japanese = 1 };

// The text of `mib` MiB, made once per run.
const std::string& text_of(text_kind kind, size_t mib);
// A file of the run's scratch folder holding `bytes`.
std::string file_of(const std::string& name, const std::string& bytes);
// The file holding text_of(kind, mib).
const std::string& text_file_of(text_kind kind, size_t mib);

// Calls timed in one node: ten of 1 MiB, two of a larger text.
inline int rounds_for(size_t mib) { return mib <= 1 ? 10 : 2; }

// One node: loads the library at `nif` (a path without ".so"), builds `categories` categories
// and times `rounds` calls of process_text_nif over the text file, after one call not timed. The
// values it printed: scan_seconds (all rounds), rounds, bytes, words_bytes; none when the node
// did not run.
std::map<std::string, double> run_node(const std::string& nif, const std::string& text_file,
                                       int categories, int rounds, bool jp);

}  // namespace wordform_bench
