#include "pattern/pattern_trie_compiler.h"

#include <algorithm>
#include <cstdint>

namespace pattern {

namespace {

// A state's cells reach kMaxSymbolCode past its base, and cell indices are 32 bits.
constexpr std::uint32_t kLastBase = UINT32_MAX - kProbeMargin;

}  // namespace

acism pattern_trie_compiler::compile(bool match_all)
{
    if (match_all)
        return acism();
    fill_queue();
    charge_words();
    calc_offsets();
    fill_acism();
    std::array<unsigned short, 256> codes{};
    map_.get_map(codes.data());
    const std::vector<std::uint32_t> order = chain_order();
    return acism(std::move(cells_), std::move(pattern_words_), std::move(output_words_), fragments_,
                 codes, order);
}

void pattern_trie_compiler::fill_queue()
{
    for (node* c = root_->first_child; c; c = c->next_sibling)
        queue_.push_back(c);
    for (std::size_t head = 0; head < queue_.size(); ++head)
        for (node* c = queue_[head]->first_child; c; c = c->next_sibling)
            queue_.push_back(c);
    budget_.charge(std::uint64_t{queue_.capacity()} * sizeof(node*));
}

// The word arrays' sizes follow from the trie, so they are charged, and refused, before the
// placement work starts. Output lists are where the size hides: each state repeats the whole
// list of its failure state.
void pattern_trie_compiler::charge_words()
{
    std::uint64_t outputs = 0;
    std::uint64_t records = 1;  // the placeholder word
    for (const node* n : queue_) {
        if (n->output_count != 0)
            outputs += 1 + std::uint64_t{n->output_count};
        if (!n->records.empty()) {
            records += 1;
            for (const pattern_record& r : n->records)
                records += 2 + std::uint64_t{r.prerequisites.size()};
        }
    }
    // Cells address the word arrays with 32-bit indices.
    if (outputs > UINT32_MAX || records > UINT32_MAX)
        throw AcismTooLarge::beyond_format();
    budget_.charge(4 * (outputs + records));
    output_words_.reserve(outputs);
    pattern_words_.reserve(records);
}

void pattern_trie_compiler::take(std::uint32_t cell)
{
    if (cell >= occupied_.size()) {
        const std::size_t grown =
            std::max<std::size_t>(std::size_t{cell} + 1, occupied_.size() + occupied_.size() / 2);
        budget_.charge(grown - occupied_.size());
        occupied_.resize(grown, 0);
    }
    occupied_[cell] = 1;
    highest_ = std::max(highest_, cell);
}

bool pattern_trie_compiler::fits(const node& n, std::uint32_t h) const
{
    if (taken(h))
        return false;
    if (!n.records.empty() && taken(h + kRecordsCell))
        return false;
    if (n.output_count != 0 && taken(h + kOutputsCell))
        return false;
    for (const node* c = n.first_child; c; c = c->next_sibling)
        if (taken(h + code_of(c)))
            return false;
    return true;
}

// The hint to start the search from: the furthest one among the cells the node needs.
std::uint32_t pattern_trie_compiler::hint_entry(const node& n,
                                                const std::vector<std::uint32_t>& hints) const
{
    bool have = false;
    std::uint32_t entry = 0;
    auto consider = [&](std::uint32_t e) {
        if (!have || hints[e] > hints[entry]) {
            entry = e;
            have = true;
        }
    };
    for (const node* c = n.first_child; c; c = c->next_sibling)
        consider(code_of(c));
    if (!n.records.empty())
        consider(kRecordsCell);
    if (n.fragment_id != 0)
        consider(kOutputsCell);
    return entry;
}

void pattern_trie_compiler::place(node& n, std::vector<std::uint32_t>& hints)
{
    const std::uint32_t entry = hint_entry(n, hints);
    // Hints are earlier bases, so the search starts at a base that leaves room for its cells.
    std::uint32_t h = hints[entry];
    while (!fits(n, h))
        if (++h > kLastBase)
            throw AcismTooLarge::beyond_format();
    n.base_offset = h;
    take(h);
    if (!n.records.empty())
        take(h + kRecordsCell);
    if (n.output_count != 0)
        take(h + kOutputsCell);
    for (const node* c = n.first_child; c; c = c->next_sibling)
        take(h + code_of(c));
    std::uint32_t& e = hints[entry];
    e = n.slot_count == 0 ? h : e + (h - e) / n.slot_count;
}

void pattern_trie_compiler::calc_offsets()
{
    budget_.charge(queue_.size() + 1);
    occupied_.assign(queue_.size() + 1, 0);
    const std::size_t entries = std::size_t{map_.next_code()} + 1;
    std::vector<std::uint32_t> hints_to_root(entries, 0);
    std::vector<std::uint32_t> hints_other(entries, 0);
    root_->base_offset = 0;
    take(0);
    for (const node* c = root_->first_child; c; c = c->next_sibling)
        take(code_of(c));
    for (node* n : queue_)
        place(*n, n->failure == root_ ? hints_to_root : hints_other);
}

void pattern_trie_compiler::fill_state(const node& n)
{
    const std::uint32_t b = n.base_offset;
    if (n.failure != root_ && n.failure)
        cells_[b] = acism_state{kBaseCell, 0, n.failure->base_offset};
    if (n.output_count != 0) {
        cells_[b + kOutputsCell] =
            acism_state{kOutputsCell, 0, static_cast<std::uint32_t>(output_words_.size())};
        output_words_.push_back(n.output_count);
        for_each_output(n, [this](std::uint32_t id) { output_words_.push_back(id); });
    }
    if (!n.records.empty()) {
        cells_[b + kRecordsCell] =
            acism_state{kRecordsCell, 0, static_cast<std::uint32_t>(pattern_words_.size())};
        pattern_words_.push_back(static_cast<std::uint32_t>(n.records.size()));
        for (const pattern_record& r : n.records) {
            pattern_words_.push_back((r.start_anchor ? 2u : 0u) | (r.end_anchor ? 1u : 0u));
            pattern_words_.push_back(static_cast<std::uint32_t>(r.prerequisites.size()));
            pattern_words_.insert(pattern_words_.end(), r.prerequisites.begin(),
                                  r.prerequisites.end());
        }
    }
    for (const node* c = n.first_child; c; c = c->next_sibling) {
        const std::uint32_t code = code_of(c);
        if (code != 0)
            cells_[b + code] = acism_state{static_cast<std::uint16_t>(code), 0, c->base_offset};
    }
}

// The states breadth first, as the queue holds them: each after its failure state. The
// matcher's dictionary links, at most one per state, are charged here too.
std::vector<std::uint32_t> pattern_trie_compiler::chain_order()
{
    const std::uint64_t states = std::uint64_t{queue_.size()} + 1;
    budget_.charge(4 * states + chain_links::bytes_for(cells_.size(), states));
    std::vector<std::uint32_t> order;
    order.reserve(queue_.size() + 1);
    order.push_back(root_->base_offset);
    for (const node* n : queue_)
        order.push_back(n->base_offset);
    return order;
}

void pattern_trie_compiler::fill_acism()
{
    budget_.refund(occupied_.size());
    occupied_ = {};
    // Room for the free cells the matcher appends, so the table is never copied to grow.
    const std::size_t cells = std::size_t{highest_} + 1 + kProbeMargin;
    budget_.charge(std::uint64_t{cells} * sizeof(acism_state));
    cells_.reserve(cells);
    cells_.assign(std::size_t{highest_} + 1, acism_state{});
    pattern_words_.assign(1, 0);
    fill_state(*root_);
    for (const node* n : queue_)
        fill_state(*n);
}

}  // namespace pattern
