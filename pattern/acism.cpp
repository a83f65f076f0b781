#include "pattern/acism.h"

#include <utility>

namespace pattern {

acism::acism() { finish_tables(); }

acism::acism(cell_table cells, std::vector<std::uint32_t> pattern_words,
             std::vector<std::uint32_t> output_words, std::uint32_t fragments,
             const std::array<unsigned short, 256>& codes)
    : match_all_(false),
      cells_(std::move(cells)),
      cell_count_(cells_.size()),
      pattern_words_(std::move(pattern_words)),
      output_words_(std::move(output_words)),
      fragments_(fragments),
      codes_(codes)
{
    finish_tables();
}

void acism::finish_tables()
{
    cells_.resize(cell_count_ + kProbeMargin);
    mark_states();
}

// Marks what each base cell's state has to report, and whether its failure chain holds a
// state with records, so that the scan walks a chain only where it can find something.
// Chains are followed iteratively. The loader refuses failure links of states that do not
// lead towards the root, but a cell that no transition reaches may still link in a circle:
// such a cycle is marked, and the scan bounds its walks anyway.
void acism::mark_states()
{
    enum : std::uint8_t { kUnseen, kOnPath, kDone };
    std::vector<std::uint8_t> state(cell_count_, kUnseen);
    std::vector<std::uint32_t> path;
    auto has_records = [this](std::uint32_t t) { return cells_[t + 1].code == kRecordsCell; };
    auto links = [this](std::uint32_t t) {
        return cells_[t].code == kBaseCell && cells_[t].value != 0;
    };
    for (std::uint32_t i = 0; i < cell_count_; ++i) {
        cells_[i].marks = 0;
        if (cells_[i + kRecordsCell].code == kRecordsCell)
            cells_[i].marks |= kHasRecords;
        if (cells_[i + kOutputsCell].code == kOutputsCell)
            cells_[i].marks |= kHasOutputs;
    }
    for (std::uint32_t i = 0; i < cell_count_; ++i) {
        if (state[i] != kUnseen)
            continue;
        std::uint32_t t = i;
        while (state[t] == kUnseen && links(t)) {
            state[t] = kOnPath;
            path.push_back(t);
            t = cells_[t].value;
        }
        const bool cycle = state[t] == kOnPath;
        if (state[t] == kUnseen)
            state[t] = kDone;  // t has no failure link: its chain is empty
        while (!path.empty()) {
            const std::uint32_t u = path.back();
            path.pop_back();
            const std::uint32_t f = cells_[u].value;
            const bool marked = cycle || has_records(f) || (cells_[f].marks & kChainHasRecords);
            if (marked)
                cells_[u].marks |= kChainHasRecords;
            state[u] = kDone;
        }
    }
}

}  // namespace pattern
