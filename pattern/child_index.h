#pragma once
// The children of every node, laid out contiguously while init() computes failure links:
// a failure walk looks children up many times, and a scan of one short array is far
// cheaper than following a sibling chain through the whole trie.
#include <cstdint>
#include <vector>

#include "pattern/trie_node.h"

namespace pattern {

class child_index {
public:
    explicit child_index(std::size_t nodes)
    {
        symbols_.reserve(nodes);
        children_.reserve(nodes);
    }

    // Records n's children; n's own index fields say where they are.
    void add(node& n)
    {
        n.index_at = static_cast<std::uint32_t>(symbols_.size());
        std::uint16_t count = 0;
        for (node* c = n.first_child; c; c = c->next_sibling, ++count) {
            symbols_.push_back(c->symbol);
            children_.push_back(c);
        }
        n.child_count = count;
    }

    // The child of an indexed node for the byte, or nullptr.
    node* find(const node& n, std::uint8_t byte) const
    {
        const std::uint8_t* symbols = symbols_.data() + n.index_at;
        for (std::uint16_t i = 0; i < n.child_count && symbols[i] <= byte; ++i)
            if (symbols[i] == byte)
                return children_[n.index_at + i];
        return nullptr;
    }

private:
    std::vector<std::uint8_t> symbols_;
    std::vector<node*> children_;
};

}  // namespace pattern
