#pragma once
// Parses one pattern into the trie: "^" first and "$" last are anchors, "*" splits the
// pattern into fragments, every other byte stands for itself.
#include <cstdint>
#include <string_view>
#include <vector>

#include "pattern/sym_map.h"
#include "pattern/trie_node.h"

namespace pattern {

class pattern_builder {
public:
    pattern_builder(node_store& nodes, std::uint32_t& fragments, sym_map& syms, bool& match_all)
        : nodes_(nodes), fragments_(fragments), syms_(syms), match_all_(match_all)
    {
    }

    void add_string(std::string_view pattern, unsigned id);

private:
    void add_fragments(std::string_view content, unsigned id);

    node_store& nodes_;
    std::uint32_t& fragments_;
    sym_map& syms_;
    bool& match_all_;
    std::vector<std::uint32_t> prerequisites_;
    bool start_anchor_ = false;
    bool end_anchor_ = false;
};

}  // namespace pattern
