/*
 * Hands out nodes from fixed-size chunks, so node addresses stay put as the trie grows. Each
 * node's children sit in a sibling list sorted by symbol, and the root's children are also indexed
 * by byte for one-step lookups.
 */
#include "pattern/trie_node.h"

namespace pattern {

// Creates the root at the front of the first chunk, because used_in_last_ starting at kChunk
// forces that first allocation.
node_store::node_store() { fresh_node(); }

node& node_store::fresh_node()
{
    if (used_in_last_ == kChunk) {
        chunks_.push_back(std::make_unique<node[]>(kChunk));
        used_in_last_ = 0;
    }
    ++count_;
    return chunks_.back()[used_in_last_++];
}

const node* node_store::find_child(const node* parent, std::uint8_t byte) const
{
    if (parent == root())
        return root_children_[byte];
    for (const node* c = parent->first_child; c && c->symbol <= byte; c = c->next_sibling)
        if (c->symbol == byte)
            return c;
    return nullptr;
}

const node* node_store::next(const node* from, std::uint8_t byte) const
{
    const node* child = find_child(from, byte);
    if (!child && from == root())
        return root();
    return child;
}

node* node_store::child_or_add(node* parent, std::uint8_t byte)
{
    node** link = &parent->first_child;
    while (*link && (*link)->symbol < byte)
        link = &(*link)->next_sibling;
    if (*link && (*link)->symbol == byte)
        return *link;
    node& fresh = fresh_node();
    fresh.symbol = byte;
    fresh.next_sibling = *link;
    *link = &fresh;
    if (parent == root())
        root_children_[byte] = &fresh;
    return &fresh;
}

}  // namespace pattern
