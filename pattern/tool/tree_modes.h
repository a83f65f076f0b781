#pragma once
// The two modes of the pattern_trie tool. Both throw AcismError on any file failure.

namespace pattern_tool {

extern bool verbose;

void compile_tree(const char* list_file, const char* tree_file);
void test_tree(const char* tree_file, const char* patterns);

}  // namespace pattern_tool
