#pragma once
// Lays the completed trie out as the interleaved table of acism: every state gets a base
// offset such that its own cells and its children's cells land on free cells.
#include <cstdint>
#include <vector>

#include "pattern/acism.h"
#include "pattern/compile_budget.h"
#include "pattern/sym_map.h"
#include "pattern/trie_node.h"

namespace pattern {

class pattern_trie_compiler {
public:
    pattern_trie_compiler(node* root, sym_map& map, std::uint32_t fragments,
                          std::uint64_t max_bytes)
        : root_(root), map_(map), fragments_(fragments), budget_(max_bytes)
    {
    }

    // Throws AcismTooLarge when the tables and working arrays would take more than
    // max_bytes, or more than the tree file's 32-bit indices address.
    acism compile(bool match_all);

private:
    void fill_queue();
    void charge_words();
    void calc_offsets();
    void fill_acism();
    std::vector<std::uint32_t> chain_order();

    std::uint32_t code_of(const node* n) const { return map_.code(n->symbol); }
    bool taken(std::uint32_t cell) const { return cell < occupied_.size() && occupied_[cell]; }
    void take(std::uint32_t cell);
    bool fits(const node& n, std::uint32_t h) const;
    std::uint32_t hint_entry(const node& n, const std::vector<std::uint32_t>& hints) const;
    void place(node& n, std::vector<std::uint32_t>& hints);
    void fill_state(const node& n);

    node* root_;
    sym_map& map_;
    std::uint32_t fragments_;
    compile_budget budget_;
    std::vector<node*> queue_;
    std::vector<std::uint8_t> occupied_;
    std::uint32_t highest_ = 0;
    cell_table cells_;
    std::vector<std::uint32_t> pattern_words_;
    std::vector<std::uint32_t> output_words_;
};

}  // namespace pattern
