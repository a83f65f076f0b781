// The scan of acism::check. Every probe index stays below cell_count_ + kProbeMargin:
// states are below cell_count_ (guaranteed by the compiler and by the loader's checks)
// and codes are at most kMaxSymbolCode. Failure and dictionary walks stop after
// cell_count_ steps.
#include <optional>

#include "pattern/acism.h"
#include "pattern/match_rule.h"

namespace pattern {

namespace {

// What the scan counts: nothing for a plain check, which then compiles as if it did not
// count at all.
struct no_count {
    void failure_step() {}
    void chain_step() {}
    void record_tested() {}
};

struct work_count {
    scan_work& work;
    void failure_step() { ++work.failure_steps; }
    void chain_step() { ++work.chain_steps; }
    void record_tested() { ++work.records_tested; }
};

}  // namespace

template <class Count>
class acism_scan {
public:
    acism_scan(const acism& m, scan_sets* sets, Count count)
        : cells_(m.cells_.data()), dictionary_(m.dictionary_), limit_(m.cell_count_),
          pw_(m.pattern_words_.data()), ow_(m.output_words_.data()), codes_(m.codes_.data()),
          sets_(sets), count_(count)
    {
    }

    bool run(const unsigned char* text, std::size_t n) const;

private:
    bool transition(std::uint32_t& s, std::uint32_t c, bool& at_start) const;
    bool found_at(std::uint32_t s, bool at_last, bool at_start) const;
    void note_outputs(std::uint32_t s, bool at_start) const;
    bool records_accept(std::uint32_t v, bool at_last, bool at_start, bool direct) const;

    const acism_state* cells_;
    const chain_links& dictionary_;
    std::size_t limit_;
    const std::uint32_t* pw_;
    const std::uint32_t* ow_;
    const unsigned short* codes_;
    scan_sets* sets_;
    mutable Count count_;
};

template <class Count>
bool acism_scan<Count>::run(const unsigned char* text, std::size_t n) const
{
    std::uint32_t s = 0;
    bool at_start = true;
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint32_t c = codes_[text[p]];
        if (c == 0) {
            s = 0;
            at_start = false;
            continue;
        }
        // The direct cell and the failure state's cell are read together: most bytes are
        // taken by one of the two, and choosing between them needs no jump.
        const acism_state direct = cells_[s + c];
        const acism_state base = cells_[s];
        // The root's base cell is never followed, whatever a damaged file put there.
        const std::uint32_t f = s != 0 && base.code == kBaseCell ? base.value : 0;
        const acism_state fallback = cells_[f + c];
        const bool hit = direct.code == c;
        if (!hit && s != 0)
            count_.failure_step();
        if (hit || fallback.code == c) {
            s = hit ? direct.value : fallback.value;
            at_start = at_start && hit;
        } else {
            // Both missed: from the root the byte is done, otherwise the chain goes on.
            at_start = false;
            s = f;
            if (f == 0 || !transition(s, c, at_start))
                continue;
        }
        if (cells_[s].marks != 0 && found_at(s, p + 1 == n, at_start))
            return true;
    }
    return false;
}

// The direct cell missed: follows failure links until a cell for c answers; false when
// the byte ends at the root.
template <class Count>
bool acism_scan<Count>::transition(std::uint32_t& s, std::uint32_t c, bool& at_start) const
{
    std::size_t steps = 0;
    for (;;) {
        const acism_state& t = cells_[s + c];
        if (t.code == c) {
            s = t.value;
            return true;
        }
        at_start = false;
        if (s == 0)
            return false;
        const acism_state& base = cells_[s];
        count_.failure_step();
        if (base.code == kBaseCell && ++steps <= limit_) {
            s = base.value;
            continue;
        }
        // A base cell that is no failure cell, or a chain that never ends: start over.
        const acism_state& from_root = cells_[c];
        if (from_root.code != c) {
            s = 0;
            return false;
        }
        s = from_root.value;
        return true;
    }
}

template <class Count>
bool acism_scan<Count>::found_at(std::uint32_t s, bool at_last, bool at_start) const
{
    const std::uint16_t marks = cells_[s].marks;
    if (sets_ && (marks & kHasOutputs))
        note_outputs(s, at_start);
    if ((marks & kHasRecords) &&
        records_accept(cells_[s + kRecordsCell].value, at_last, at_start, true))
        return true;
    if (!(marks & kChainHasRecords))
        return false;
    // Only the states of the chain that have records, nearest first.
    std::uint32_t t = s;
    for (std::size_t steps = 0; steps < limit_; ++steps) {
        t = dictionary_.get(t);
        if (t == 0)
            break;
        count_.chain_step();
        if (records_accept(cells_[t + kRecordsCell].value, at_last, at_start, false))
            return true;
    }
    return false;
}

template <class Count>
void acism_scan<Count>::note_outputs(std::uint32_t s, bool at_start) const
{
    const acism_state& out = cells_[s + kOutputsCell];
    if (out.code != kOutputsCell)
        return;
    const std::uint32_t* list = ow_ + out.value;
    const std::uint32_t n = list[0];
    for (std::uint32_t i = 1; i <= n; ++i)
        sets_->seen.insert(list[i]);
    if (!at_start || n == 0)
        return;
    // A state's list is its own fragment, when it has one, then its failure state's list:
    // a longer list than the failure state's means the first id spells the whole prefix.
    const acism_state& base = cells_[s];
    const std::uint32_t f = base.code == kBaseCell ? base.value : 0;
    const acism_state& fout = cells_[f + kOutputsCell];
    const std::uint32_t inherited = fout.code == kOutputsCell ? ow_[fout.value] : 0;
    if (n > inherited)
        sets_->seen_at_start.insert(list[1]);
}

template <class Count>
bool acism_scan<Count>::records_accept(std::uint32_t v, bool at_last, bool at_start,
                                       bool direct) const
{
    if (v == 0) {
        count_.record_tested();
        return true;
    }
    const std::uint32_t count = pw_[v];
    const std::uint32_t* word = pw_ + v + 1;
    for (std::uint32_t r = 0; r < count; ++r) {
        const std::uint32_t flags = word[0];
        const std::uint32_t k = word[1];
        const record_view view{(flags & 2u) != 0, (flags & 1u) != 0, word + 2, k};
        count_.record_tested();
        if (record_accepted(view, at_last, at_start, direct, sets_))
            return true;
        word += 2 + std::size_t{k};
    }
    return false;
}

namespace {

template <class Count>
bool scan_text(const acism& m, std::string_view text, Count count)
{
    if (m.match_all())
        return true;
    if (text.empty())
        return false;
    std::optional<scan_sets_lease> lease;
    if (m.fragment_count() != 0)
        lease.emplace(m.fragment_count());
    const acism_scan<Count> scan(m, lease ? &lease->sets() : nullptr, count);
    return scan.run(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace

bool acism::check(std::string_view text) const { return scan_text(*this, text, no_count{}); }

bool acism::check(std::string_view text, scan_work& work) const
{
    return scan_text(*this, text, work_count{work});
}

}  // namespace pattern
