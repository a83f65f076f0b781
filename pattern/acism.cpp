#include "pattern/acism.h"

#include <utility>

namespace pattern {

acism::acism() { add_probe_margin(); }

acism::acism(cell_table cells, std::vector<std::uint32_t> pattern_words,
             std::vector<std::uint32_t> output_words, std::uint32_t fragments,
             const std::array<unsigned short, 256>& codes,
             const std::vector<std::uint32_t>& chain_order)
    : match_all_(false),
      cells_(std::move(cells)),
      cell_count_(cells_.size()),
      pattern_words_(std::move(pattern_words)),
      output_words_(std::move(output_words)),
      fragments_(fragments),
      codes_(codes)
{
    add_probe_margin();
    link_chains(chain_order);
}

void acism::add_probe_margin() { cells_.resize(cell_count_ + kProbeMargin); }

// Marks what each state has to report and links it to the nearest state with records along
// its failure chain, so that a check tests a chain's records without walking the states
// between them. A state's link is its failure state when that has records, else the failure
// state's own link, which chain_order has already given: one pass, linear in the states.
// States outside the order (cells of a loaded file that no transition reaches) get no link.
void acism::link_chains(const std::vector<std::uint32_t>& chain_order)
{
    for (std::size_t i = 0; i < cell_count_; ++i) {
        cells_[i].marks = 0;
        if (cells_[i + kRecordsCell].code == kRecordsCell)
            cells_[i].marks |= kHasRecords;
        if (cells_[i + kOutputsCell].code == kOutputsCell)
            cells_[i].marks |= kHasOutputs;
    }
    dictionary_.assign(cell_count_, 0);
    for (const std::uint32_t s : chain_order) {
        const acism_state& base = cells_[s];
        // The root's base cell is never followed, whatever a damaged file put there.
        const std::uint32_t f = s != 0 && base.code == kBaseCell ? base.value : 0;
        if (f == 0)
            continue;
        const std::uint32_t link = (cells_[f].marks & kHasRecords) ? f : dictionary_[f];
        dictionary_[s] = link;
        if (link != 0)
            cells_[s].marks |= kChainHasRecords;
    }
}

}  // namespace pattern
