/*
 * Collects patterns, sets failure, dictionary and output links breadth-first, and either scans
 * text on the trie itself or hands the trie to the compiler. A scan follows the links init() sets.
 * At each byte it marks the fragments ending there in per-thread sets, then tests the records on
 * the current node and along its dictionary chain with record_accepted.
 */
#include "pattern/pattern_trie.h"

#include <optional>
#include <vector>

#include "pattern/child_index.h"
#include "pattern/match_rule.h"
#include "pattern/pattern_builder.h"
#include "pattern/pattern_trie_compiler.h"

namespace pattern {

namespace {

// One slot per child, and one each for a failure link other than the root, a fragment id and
// records.
void count_slots(node& n, const node* root)
{
    std::uint32_t slots = n.child_count;
    slots += n.failure != root;
    slots += n.fragment_id != 0;
    slots += !n.records.empty();
    n.slot_count = slots;
}

record_view view_of(const pattern_record& r)
{
    return record_view{r.start_anchor, r.end_anchor, r.prerequisites.data(),
                       static_cast<std::uint32_t>(r.prerequisites.size())};
}

}  // namespace

void pattern_trie::add_string(std::string_view pattern, unsigned id)
{
    if (match_all_)
        return;
    pattern_builder(nodes_, fragments_, syms_, match_all_).add_string(pattern, id);
}

// Failure link, dictionary link and outputs of a child whose parent's links are known.
void pattern_trie::link_child(node* parent, node* child, const child_index& index)
{
    node* root = nodes_.root();
    const std::uint8_t b = child->symbol;
    node* f = parent->failure;
    node* g = nullptr;
    // Only nodes shallower than the parent are met on this walk, and they are already indexed.
    while (f != root && !(g = index.find(*f, b)))
        f = f->failure;
    if (f == root)
        g = nodes_.next(root, b);
    if (g == child)  // a child of the root fails to the root
        g = root;
    child->failure = g;
    // Nearest proper suffix with records, or null. Example: with fragment 1 on "ab" and fragment 2
    // on "b", node ab fails to b and gets output_count 2.
    child->dictionary = g == root ? nullptr : (g->records.empty() ? g->dictionary : g);
    child->output_link = g->fragment_id != 0 ? g : g->output_link;
    child->output_count = (child->fragment_id != 0 ? 1 : 0) + g->output_count;
}

// Breadth-first, so a failure walk only meets nodes whose links and children are known.
void pattern_trie::init()
{
    syms_.build();
    node* root = nodes_.root();
    root->failure = root;
    child_index index(nodes_.size());
    std::vector<node*> queue;
    queue.reserve(nodes_.size());
    for (node* c = root->first_child; c; c = c->next_sibling) {
        link_child(root, c, index);
        queue.push_back(c);
    }
    // A node is indexed when dequeued, before its children are linked.
    for (std::size_t head = 0; head < queue.size(); ++head) {
        node* r = queue[head];
        index.add(*r);
        count_slots(*r, root);
        for (node* s = r->first_child; s; s = s->next_sibling) {
            link_child(r, s, index);
            queue.push_back(s);
        }
    }
}

acism pattern_trie::compile(std::uint64_t max_bytes)
{
    return pattern_trie_compiler(nodes_.root(), syms_, fragments_, max_bytes).compile(match_all_);
}

template <class OnMatch>
void pattern_trie::scan(std::string_view text, OnMatch on_match) const
{
    const node* root = nodes_.root();
    std::optional<scan_sets_lease> lease;
    if (fragments_ != 0)
        lease.emplace(fragments_);
    scan_sets* sets = lease ? &lease->sets() : nullptr;
    const node* current = root;
    bool at_start = true;
    for (std::size_t p = 0; p < text.size(); ++p) {
        const auto byte = static_cast<std::uint8_t>(text[p]);
        const node* next = nodes_.next(current, byte);
        while (!next) {
            current = current->failure;
            // A failure link drops bytes from the front, so the state no longer spells the whole
            // text read.
            at_start = false;
            next = nodes_.next(current, byte);
        }
        if (next == root)
            at_start = false;
        current = next;
        if (sets) {
            for_each_output(*current, [sets](std::uint32_t id) { sets->seen.insert(id); });
            if (at_start && current->fragment_id)
                sets->seen_at_start.insert(current->fragment_id);
        }
        const bool at_last = p + 1 == text.size();
        bool direct = true;
        // The state itself first (direct), then each suffix with records; on_match returning false
        // ends the scan.
        for (const node* n = current; n; n = n->dictionary, direct = false)
            for (const pattern_record& r : n->records)
                if (record_accepted(view_of(r), at_last, at_start, direct, sets) &&
                    !on_match(static_cast<int>(p), r.pattern_id))
                    return;
    }
}

bool pattern_trie::check(std::string_view text) const
{
    bool found = false;
    // Returning false stops the scan at the first accepted record.
    scan(text, [&found](int, unsigned) {
        found = true;
        return false;
    });
    return found;
}

void pattern_trie::lookup(std::string_view text, bool (*callback)(int, unsigned)) const
{
    scan(text, callback);
}

}  // namespace pattern
