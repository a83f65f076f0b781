#pragma once
// The nodes of the pattern trie and the store that owns them.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace pattern {

struct pattern_record {
    std::uint32_t pattern_id = 0;
    bool start_anchor = false;
    bool end_anchor = false;
    // One fragment id per non-final fragment, in pattern order, duplicates kept.
    std::vector<std::uint32_t> prerequisites;
};

struct node {
    node* first_child = nullptr;  // real children, ascending by symbol
    node* next_sibling = nullptr;
    node* failure = nullptr;
    node* dictionary = nullptr;  // nearest node with records along the failure chain
    // Nearest node with a fragment id along the failure chain. The output list (every
    // fragment that ends here) is this node's own id, then the lists along these links: each
    // node holds one link instead of a copy of its failure node's list, which for patterns
    // such as a*z, aa*z, ..., a^M*z beside a^N would take M x N entries.
    node* output_link = nullptr;
    std::vector<pattern_record> records;
    std::uint32_t fragment_id = 0;
    std::uint32_t output_count = 0;  // ids in the output list
    std::uint32_t slot_count = 0;
    std::uint32_t base_offset = 0;
    std::uint32_t index_at = 0;     // where init's child index holds this node's children
    std::uint16_t child_count = 0;  // real children, counted by init
    std::uint8_t symbol = 0;
};

// Calls f(id) for every id of n's output list, in order: its own fragment first.
template <class F>
void for_each_output(const node& n, F f)
{
    for (const node* o = n.fragment_id != 0 ? &n : n.output_link; o; o = o->output_link)
        f(o->fragment_id);
}

// Owns every node, in large chunks: one allocation per few thousand nodes, and dropping a
// trie of any depth is a flat walk, never a recursion. The root answers for every byte: a
// byte without a real child leads back to the root itself, which is how the completed
// automaton reads its self-loops.
class node_store {
public:
    node_store();
    node_store(const node_store&) = delete;
    node_store& operator=(const node_store&) = delete;

    node* root() { return &chunks_.front()[0]; }
    const node* root() const { return &chunks_.front()[0]; }

    // The real child for the byte, or nullptr.
    const node* find_child(const node* parent, std::uint8_t byte) const;
    node* child_or_add(node* parent, std::uint8_t byte);
    // The goto function: a real child, the root for a byte the root has no child for, or
    // nullptr below the root.
    const node* next(const node* from, std::uint8_t byte) const;
    node* next(node* from, std::uint8_t byte)
    {
        return const_cast<node*>(static_cast<const node_store*>(this)->next(from, byte));
    }

    std::size_t size() const { return count_; }

private:
    static constexpr std::size_t kChunk = 4096;
    node& fresh_node();

    std::vector<std::unique_ptr<node[]>> chunks_;
    std::size_t used_in_last_ = kChunk;
    std::size_t count_ = 0;
    std::array<node*, 256> root_children_{};
};

}  // namespace pattern
