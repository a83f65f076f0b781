#include "pattern/acism.h"

#include <utility>

namespace pattern {

acism::acism() { add_probe_margin(); }

acism::acism(cell_table cells, std::vector<std::uint32_t> pattern_words,
             std::vector<std::uint32_t> output_words, std::uint32_t fragments,
             const std::array<unsigned short, 256>& codes,
             const std::vector<std::uint32_t>& chain_order)
    : match_all_(false), cells_(std::move(cells)), cell_count_(cells_.size()),
      pattern_words_(std::move(pattern_words)), output_words_(std::move(output_words)),
      fragments_(fragments), codes_(codes)
{
    add_probe_margin();
    link_chains(chain_order);
}

void acism::add_probe_margin() { cells_.resize(cell_count_ + kProbeMargin); }

// Marks what each state has to report and links it to the nearest state with records along
// its failure chain, so that a check tests a chain's records without walking the states between
// them. A state has a link when its failure state has records or a link, and the link is the
// failure state or the failure state's own link: in chain_order the failure state's are known
// already, so two passes, linear in the states, find them all. States outside the order (cells
// of a loaded file that no transition reaches) get no link.
void acism::link_chains(const std::vector<std::uint32_t>& chain_order)
{
    for (std::size_t i = 0; i < cell_count_; ++i) {
        cells_[i].marks = 0;
        if (cells_[i + kRecordsCell].code == kRecordsCell)
            cells_[i].marks |= kHasRecords;
        if (cells_[i + kOutputsCell].code == kOutputsCell)
            cells_[i].marks |= kHasOutputs;
    }
    // The root's base cell is never followed, whatever a damaged file put there.
    auto failure = [this](std::uint32_t s) {
        return s != 0 && cells_[s].code == kBaseCell ? cells_[s].value : 0;
    };
    auto has_records = [this](std::uint32_t s) { return (cells_[s].marks & kHasRecords) != 0; };
    dictionary_.reset(cell_count_);
    for (const std::uint32_t s : chain_order) {
        const std::uint32_t f = failure(s);
        if (f != 0 && (has_records(f) || dictionary_.marked(f))) {
            dictionary_.mark(s);
            cells_[s].marks |= kChainHasRecords;
        }
    }
    dictionary_.index();
    for (const std::uint32_t s : chain_order) {
        if (!dictionary_.marked(s))
            continue;
        const std::uint32_t f = failure(s);
        dictionary_.set(s, has_records(f) ? f : dictionary_.get(f));
    }
}

}  // namespace pattern
