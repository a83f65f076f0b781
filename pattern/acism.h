#pragma once
// The compiled matcher: the cells of all states interleaved in one table, the pattern
// records and the fragment output lists as word arrays, and the byte-to-code map.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/chain_links.h"
#include "pattern/scan_work.h"
#include "pattern/sym_map.h"
#include "pattern/table_allocator.h"

namespace pattern {

// Cell codes below the first symbol code.
constexpr std::uint16_t kBaseCell = 0;
constexpr std::uint16_t kRecordsCell = 1;
constexpr std::uint16_t kOutputsCell = 2;

struct acism_state;
using cell_table = std::vector<acism_state, table_allocator<acism_state>>;

struct acism_state {
    std::uint16_t code = 0;   // 9 bits used
    std::uint16_t marks = 0;  // in memory only; the tree file carries zeros here
    std::uint32_t value = 0;
};

// Most bytes one compile may take for its tables and working arrays (pattern_drv's
// max_compile_bytes; the pattern_trie tool always uses this).
constexpr std::uint64_t kDefaultMaxCompileBytes = std::uint64_t{1} << 30;

constexpr std::uint32_t kTreeMagic = 0xabacadaf;
constexpr std::uint32_t kTreeVersion = 1;

class acism {
public:
    // Matches every text until compiled or loaded.
    acism();
    // chain_order: every state the scan can reach, each after its failure state (breadth
    // first does).
    acism(cell_table cells, std::vector<std::uint32_t> pattern_words,
          std::vector<std::uint32_t> output_words, std::uint32_t fragments,
          const std::array<unsigned short, 256>& codes,
          const std::vector<std::uint32_t>& chain_order);

    bool check(std::string_view text) const;
    // The same answer, and what the scan did to find it added to `work`.
    bool check(std::string_view text, scan_work& work) const;

    void save(const std::string& path) const;
    // Tree files are untrusted: anything that would make a probe leave the tables is refused.
    void load(const std::string& path);

    bool match_all() const { return match_all_; }
    std::size_t cell_count() const { return cell_count_; }
    const acism_state& cell(std::size_t i) const { return cells_[i]; }
    const std::vector<std::uint32_t>& pattern_words() const { return pattern_words_; }
    const std::vector<std::uint32_t>& output_words() const { return output_words_; }
    std::uint32_t fragment_count() const { return fragments_; }
    const std::array<unsigned short, 256>& codes() const { return codes_; }

private:
    template <class Count>
    friend class acism_scan;

    void add_probe_margin();
    void link_chains(const std::vector<std::uint32_t>& chain_order);

    bool match_all_ = true;
    // cell_count_ cells, then free cells so that a probe s + code past the last state
    // reads a free cell without a bound test.
    cell_table cells_;
    std::size_t cell_count_ = 0;
    // Each state's dictionary link, in memory only (tree files carry none): a check tests the
    // records along a failure chain without walking the states between them.
    chain_links dictionary_;
    std::vector<std::uint32_t> pattern_words_;
    std::vector<std::uint32_t> output_words_;
    std::uint32_t fragments_ = 0;
    std::array<unsigned short, 256> codes_{};
};

// Free cells kept after the last one: a probe reaches at most base + kMaxSymbolCode.
constexpr std::size_t kProbeMargin = kMaxSymbolCode + 1;
// marks bits of a base cell, which let a scan skip a state with nothing to report
// after one look: the state has a dictionary link; the state itself has records; the
// state has fragment outputs.
constexpr std::uint16_t kChainHasRecords = 1;
constexpr std::uint16_t kHasRecords = 2;
constexpr std::uint16_t kHasOutputs = 4;

}  // namespace pattern
