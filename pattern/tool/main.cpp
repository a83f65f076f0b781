// pattern_trie: compiles a pattern list into a tree file, or counts the lines of a test
// file that a tree file matches.
#include <getopt.h>

#include <cstdlib>
#include <exception>
#include <iostream>

#include "pattern/AcismError.h"
#include "pattern/tool/tree_modes.h"

namespace {

// Prints the synopsis of both modes and ends the process with exit status 1 when failed is true
// and 0 otherwise, so control never comes back to the caller.
[[noreturn]] void usage(bool failed)
{
    std::cout << "pattern_trie -c -f <list_file> -o <tree_file>" << std::endl;
    std::cout << "\tcompile patterns form <list_file>  and save to <tree_file>" << std::endl;
    std::cout << "pattern_trie -t <tree_file> -p <patterns>" << std::endl;
    std::cout << "\t test patterns from file <patterns> in tree from file <tree_file>" << std::endl;
    std::cout << "\t -v - verbose" << std::endl;
    std::exit(failed ? 1 : 0);
}

// A null pointer marks an option that was not given; main picks the mode, if any, from which of
// these are set.
struct options {
    bool compile = false;
    const char* list_file = nullptr;
    const char* out_file = nullptr;
    const char* test_tree = nullptr;
    const char* patterns = nullptr;
};

options parse(int argc, char** argv)
{
    options o;
    int opt;
    // A letter followed by a colon takes an argument, and a repeated option overwrites the earlier
    // value. getopt returns '?' for an unknown letter or a missing argument, which falls to the
    // default branch.
    while ((opt = getopt(argc, argv, "vhct:f:o:p:")) != -1) {
        switch (opt) {
        case 'v':
            pattern_tool::verbose = true;
            break;
        case 'h':
            // No break is needed, as usage never returns.
            usage(false);
        case 'c':
            o.compile = true;
            break;
        case 't':
            o.test_tree = optarg;
            break;
        case 'f':
            o.list_file = optarg;
            break;
        case 'o':
            o.out_file = optarg;
            break;
        case 'p':
            o.patterns = optarg;
            break;
        default:
            usage(true);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    const options o = parse(argc, argv);
    // -c makes the modes exclude each other, so -t together with -c is rejected. Options the
    // chosen mode does not use, such as -p while compiling, are ignored.
    const bool compile_mode = o.compile && o.list_file && o.out_file && !o.test_tree;
    const bool test_mode = o.test_tree && o.patterns && !o.compile;
    if (!compile_mode && !test_mode)
        usage(true);
    try {
        if (compile_mode)
            pattern_tool::compile_tree(o.list_file, o.out_file);
        else
            pattern_tool::test_tree(o.test_tree, o.patterns);
    } catch (const pattern::AcismError&) {
        std::cout << "error" << std::endl;
        return 1;
    } catch (const std::exception&) {  // out of memory: reported like any other failure
        std::cout << "error" << std::endl;
        return 1;
    }
    // Reached only when the mode returned without throwing.
    std::cout << "ok" << std::endl;
    return 0;
}
