#include "pattern/tree_file_check.h"

#include <array>
#include <limits>
#include <vector>

#include "pattern/AcismError.h"

namespace pattern {

namespace {

void require(bool ok)
{
    if (!ok)
        throw AcismInvalid();
}

bool fragment_ok(std::uint32_t id, std::uint32_t fragments) { return id >= 1 && id <= fragments; }

// Each list start is checked once, however many cells point at it.
class list_checker {
public:
    list_checker(const std::vector<std::uint32_t>& words, std::uint32_t fragments)
        : words_(words), fragments_(fragments), done_(words.size(), false)
    {
    }

    void records_at(std::uint32_t v)
    {
        if (v == 0)  // a records cell of value 0 reads as "found"
            return;
        if (!start(v))
            return;
        const std::uint64_t end = words_.size();
        const std::uint32_t count = words_[v];
        std::uint64_t pos = std::uint64_t{v} + 1;
        for (std::uint32_t r = 0; r < count; ++r) {
            require(pos + 2 <= end);
            const std::uint64_t k = words_[pos + 1];
            require(pos + 2 + k <= end);
            ids(pos + 2, k);
            pos += 2 + k;
        }
    }

    void outputs_at(std::uint32_t v)
    {
        if (!start(v))
            return;
        const std::uint64_t n = words_[v];
        require(std::uint64_t{v} + 1 + n <= words_.size());
        ids(std::uint64_t{v} + 1, n);
    }

private:
    bool start(std::uint32_t v)
    {
        require(v < words_.size());
        if (done_[v])
            return false;
        done_[v] = true;
        return true;
    }
    void ids(std::uint64_t from, std::uint64_t n)
    {
        for (std::uint64_t i = 0; i < n; ++i)
            require(fragment_ok(words_[from + i], fragments_));
    }

    const std::vector<std::uint32_t>& words_;
    std::uint32_t fragments_;
    std::vector<bool> done_;
};

constexpr std::uint32_t kUnreached = std::numeric_limits<std::uint32_t>::max();

// The transitions of every state, grouped by the state that owns them: the cell at i with a
// symbol code c belongs to the state whose base is i - c. Only codes that some byte maps to
// count, as a scan probes no others.
struct transitions {
    std::vector<std::uint32_t> first;  // state s owns targets[first[s] .. first[s + 1])
    std::vector<std::uint32_t> targets;

    explicit transitions(const acism& m)
    {
        std::array<bool, kMaxSymbolCode + 1> used{};
        for (unsigned short code : m.codes())
            used[code] = code != 0;
        const std::size_t cells = m.cell_count();
        auto owner_of = [&](std::size_t i, std::size_t& owner) {
            const std::uint16_t c = m.cell(i).code;
            if (c < kFirstSymbolCode || c > kMaxSymbolCode || !used[c] || i < c)
                return false;
            owner = i - c;
            return true;
        };
        first.assign(cells + 1, 0);
        std::size_t owner;
        for (std::size_t i = 0; i < cells; ++i)
            if (owner_of(i, owner))
                ++first[owner + 1];
        for (std::size_t s = 0; s < cells; ++s)
            first[s + 1] += first[s];
        targets.resize(first[cells]);
        // first[s] serves as s's fill cursor, which leaves it at the start of s + 1.
        for (std::size_t i = 0; i < cells; ++i)
            if (owner_of(i, owner))
                targets[first[owner]++] = m.cell(i).value;
        for (std::size_t s = cells; s > 0; --s)
            first[s] = first[s - 1];
        first[0] = 0;
    }
};

std::uint32_t output_count(const acism& m, std::uint32_t s)
{
    const acism_state& out = m.cell(s + kOutputsCell);
    return out.code == kOutputsCell ? m.output_words()[out.value] : 0;
}

// Every state's depth from the root through the transition cells, breadth first. A failure
// link must lead to a strictly shallower state: then every failure walk ends, and over a whole
// text a scan follows no more failure links than it takes transitions, one per byte. A state's
// output list may hold at most one id more than its failure state's (its own fragment), so the
// ids a scan notes per byte stay within the state's depth. Gives the states in the order they
// were reached.
std::vector<std::uint32_t> check_failure_depths(const acism& m)
{
    std::vector<std::uint32_t> order;
    const std::size_t cells = m.cell_count();
    if (cells == 0)
        return order;
    const transitions edges(m);
    std::vector<std::uint32_t> depth(cells, kUnreached);
    order.reserve(cells);
    depth[0] = 0;
    order.push_back(0);
    for (std::size_t head = 0; head < order.size(); ++head) {
        const std::uint32_t s = order[head];
        for (std::uint32_t e = edges.first[s]; e < edges.first[s + 1]; ++e) {
            const std::uint32_t t = edges.targets[e];
            if (depth[t] == kUnreached) {
                depth[t] = depth[s] + 1;
                order.push_back(t);
            }
        }
    }
    require(output_count(m, 0) <= 1);
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::uint32_t s = order[k];
        const acism_state& base = m.cell(s);
        const bool links = base.code == kBaseCell && base.value != 0;
        const std::uint32_t f = links ? base.value : 0;
        require(depth[f] < depth[s]);  // an unreached target has no depth and fails too
        require(output_count(m, s) <= std::uint64_t{output_count(m, f)} + 1);
    }
    return order;
}

}  // namespace

std::vector<std::uint32_t> validate_tree(const acism& m)
{
    for (unsigned short code : m.codes())
        require(code == 0 || (code >= kFirstSymbolCode && code <= kMaxSymbolCode));
    // Every fragment id appears in some output list, so there are no more ids than words.
    require(m.fragment_count() <= m.output_words().size());
    list_checker records(m.pattern_words(), m.fragment_count());
    list_checker outputs(m.output_words(), m.fragment_count());
    const std::size_t cells = m.cell_count();
    for (std::size_t i = 0; i < cells; ++i) {
        const acism_state& c = m.cell(i);
        if (c.code == kRecordsCell)
            records.records_at(c.value);
        else if (c.code == kOutputsCell)
            outputs.outputs_at(c.value);
        else if (c.code == kBaseCell || c.code <= kMaxSymbolCode)
            require(c.value < cells);  // failure and transition targets are states
    }
    return check_failure_depths(m);
}

}  // namespace pattern
