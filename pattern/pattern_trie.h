#pragma once
// A set of patterns as a trie that init() completes into an Aho-Corasick automaton,
// ready to be compiled into the table matcher or queried directly.
#include <cstdint>
#include <string_view>

#include "pattern/acism.h"
#include "pattern/sym_map.h"
#include "pattern/trie_node.h"

namespace pattern {

class child_index;

class pattern_trie {
public:
    pattern_trie() = default;
    pattern_trie(const pattern_trie&) = delete;
    pattern_trie& operator=(const pattern_trie&) = delete;

    void add_string(std::string_view pattern, unsigned id);
    // Once, after the last add_string: symbol codes, failure and dictionary links, outputs.
    void init();
    // Throws AcismTooLarge when the tables and working arrays of the compile would take
    // more than max_bytes.
    acism compile(std::uint64_t max_bytes = kDefaultMaxCompileBytes);

    bool check(std::string_view text) const;
    // Calls back for every pattern found until the callback answers false.
    void lookup(std::string_view text, bool (*callback)(int position, unsigned pattern_id)) const;

    bool match_all() const { return match_all_; }
    std::uint32_t fragment_count() const { return fragments_; }
    const node* root() const { return nodes_.root(); }
    const node_store& nodes() const { return nodes_; }
    const sym_map& symbols() const { return syms_; }

private:
    void link_child(node* parent, node* child, const child_index& index);
    template <class OnMatch>
    void scan(std::string_view text, OnMatch on_match) const;

    bool match_all_ = false;
    std::uint32_t fragments_ = 0;
    node_store nodes_;
    sym_map syms_;
};

}  // namespace pattern
