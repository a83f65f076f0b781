#include "pattern/tree_file_check.h"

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

}  // namespace

void validate_tree(const acism& m)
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
}

}  // namespace pattern
