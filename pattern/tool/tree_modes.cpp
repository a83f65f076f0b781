#include "pattern/tool/tree_modes.h"

#include <fstream>
#include <iostream>
#include <string>

#include "pattern/AcismError.h"
#include "pattern/acism.h"
#include "pattern/pattern_trie.h"

namespace pattern_tool {

bool verbose = false;

namespace {

std::ifstream open_input(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw pattern::AcismFileOpen(path);
    return in;
}

// Calls on_line for every line; a last line without a line feed counts. In list mode a
// carriage return before the line feed is dropped, as text files written elsewhere carry one.
template <class OnLine>
unsigned read_lines(std::ifstream& in, bool strip_cr, OnLine on_line)
{
    unsigned count = 0;
    std::string line;
    while (std::getline(in, line)) {
        const bool ended_by_lf = !in.eof();
        if (strip_cr && ended_by_lf && !line.empty() && line.back() == '\r')
            line.pop_back();
        ++count;
        on_line(line, count);
    }
    if (in.bad())
        throw pattern::AcismFileIO();
    return count;
}

}  // namespace

void compile_tree(const char* list_file, const char* tree_file)
{
    std::ifstream in = open_input(list_file);
    pattern::pattern_trie trie;
    const unsigned lines = read_lines(
        in, true, [&trie](const std::string& line, unsigned i) { trie.add_string(line, i); });
    if (verbose)
        std::cout << "Patterns read: " << lines << std::endl;
    trie.init();
    trie.compile().save(tree_file);
}

void test_tree(const char* tree_file, const char* patterns)
{
    std::ifstream in = open_input(patterns);
    pattern::acism matcher;
    matcher.load(tree_file);
    unsigned matched = 0;
    const unsigned lines = read_lines(
        in, false, [&](const std::string& line, unsigned) { matched += matcher.check(line); });
    if (verbose) {
        std::cout << "Paterns read: " << lines << std::endl;
        std::cout << "Matched: " << matched << std::endl;
    }
}

}  // namespace pattern_tool
