#pragma once
// The nodes of the pattern trie and the store that owns them. Nodes live in one deque
// so that dropping a trie of any depth is a flat walk, never a recursion.
#include <array>
#include <cstdint>
#include <deque>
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
    node* first_child = nullptr;   // real children, ascending by symbol
    node* next_sibling = nullptr;
    node* failure = nullptr;
    node* dictionary = nullptr;    // nearest node with records along the failure chain
    std::vector<std::uint32_t> outputs;
    std::vector<pattern_record> records;
    std::uint32_t fragment_id = 0;
    std::uint32_t slot_count = 0;
    std::uint32_t base_offset = 0;
    std::uint8_t symbol = 0;
};

// Owns every node. The root answers for every byte: a byte without a real child leads back
// to the root itself, which is how the completed automaton reads its self-loops.
class node_store {
public:
    node_store();
    node_store(const node_store&) = delete;
    node_store& operator=(const node_store&) = delete;

    node* root() { return &nodes_.front(); }
    const node* root() const { return &nodes_.front(); }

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

    std::size_t size() const { return nodes_.size(); }

private:
    std::deque<node> nodes_;
    std::array<node*, 256> root_children_{};
};

}  // namespace pattern
