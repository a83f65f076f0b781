/*
 * Loads a dictionary in resumable stages driven by step: gather reads the source into m_bytes in
 * 256 KiB pieces, parse reads the record through a term view over those bytes and builds the
 * dict_t header, and copy fills each level's bits piece by piece. m_stage, m_level and m_copied
 * hold where a slice stopped.
 */
#include "nif/wordform/src/dict_load.h"

#include "nif/wordform/src/reaper.h"

#include "Common/memory/PageAdvice.h"

#include <algorithm>
#include <cstring>

namespace wordform {
namespace {

// Bytes gathered or copied between two questions to the budget.
constexpr size_t piece = size_t(256) << 10;

int32_t probe_count(int32_t stored)
{
    // Clamps a stored probe count into the range 1 to loaded_hcount: 0 gives 1, 9 gives 6, and 4
    // stays 4.
    return std::max<int32_t>(1, std::min(stored, dict_load::loaded_hcount));
}

}  // namespace

size_t memory_source::read_at(uint64_t offset, uint8_t* to, size_t count)
{
    if (offset >= m_size)
        return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, m_size - offset));
    std::memcpy(to, m_data + offset, n);
    return n;
}

dict_load::dict_load(uint64_t size, uint64_t max_levels) : m_size(size), m_max_levels(max_levels)
{
    // Reserved, not touched yet: each piece is touched as it is gathered (zeroed by the resize,
    // then filled by the read), never all at once.
    m_bytes.reserve(static_cast<size_t>(size));
}

dict_load::~dict_load() { drop_bytes(); }

dict_load::state dict_load::step(byte_source& source, work_budget& budget)
{
    try {
        if (m_stage == stage::gather && !gather(source, budget))
            return state::running;
        if (m_stage == stage::parse) {
            const state s = parse(budget);
            if (s != state::done)
                return s;
            // A finished parse still asks the budget, so copying starts in a fresh slice.
            if (budget.spent())
                return state::running;
        }
        if (m_stage == stage::copy && !copy(budget))
            return state::running;
        return state::done;
    } catch (const Utils::Serializer::exception&) {
        return state::refused;  // cut short
    }
}

bool dict_load::gather(byte_source& source, work_budget& budget)
{
    while (m_bytes.size() < m_size) {
        const size_t at = m_bytes.size();
        const size_t want = static_cast<size_t>(std::min<uint64_t>(piece, m_size - at));
        // The piece is advised for writing and grown before the read, and the vector then shrinks
        // to what was actually read.
        Utils::Memory::prepareForWriting(m_bytes.data() + at, want);
        m_bytes.resize(at + want);
        const size_t got = source.read_at(at, m_bytes.data() + at, want);
        m_bytes.resize(at + got);
        if (got == 0)
            break;  // a file that shrank: what was read is all there is
        if (m_bytes.size() < m_size && budget.spent())
            return false;
    }
    m_stage = stage::parse;
    return true;
}

dict_load::state dict_load::parse(work_budget& budget)
{
    // The first call makes the term view over m_bytes, which gather no longer changes, and the
    // reader over it; later calls resume the reader.
    if (!m_reader) {
        m_terms.reset(new CIPCParams);
        m_terms->view(m_bytes.data(), m_bytes.size());
        m_reader.reset(new dict_record_reader(*m_terms, static_cast<size_t>(m_max_levels)));
    }
    const state s = m_reader->step(budget);
    if (s != state::done)
        return s;
    m_record = std::move(m_reader->record());
    m_reader.reset();
    // A level that is too large refuses the load before any level is allocated.
    for (const level_record& level : m_record.lvl)
        if (level.data.size >= dict_bloom_field_t::max_bytes)
            return state::refused;
    m_dict = new_dict();
    m_dict->ver = std::move(m_record.ver);
    m_dict->tresh_hold = std::move(m_record.tresh_hold);
    m_dict->lvl.reserve(m_record.lvl.size());
    m_stage = stage::copy;
    return state::done;
}

bool dict_load::copy(work_budget& budget)
{
    while (m_level < m_record.lvl.size()) {
        const level_record& from = m_record.lvl[m_level];
        // An m_copied of 0 marks a level not yet begun: it is allocated uninitialised and then
        // filled piece by piece. A level of 600 KiB takes pieces of 256, 256 and 88 KiB, perhaps
        // across slices; an empty level is added and passed at once.
        if (m_copied == 0) {
            m_dict->lvl.push_back(dict_bloom_field_t::uninitialised(from.weight, from.data.size));
            m_dict->lvl.back().elements = from.elements;
            m_dict->lvl.back().hcount = probe_count(from.hcount);
        }
        const size_t n = std::min(piece, from.data.size - m_copied);
        if (n != 0) {
            uint8_t* to = m_dict->lvl.back().data() + m_copied;
            Utils::Memory::prepareForWriting(to, n);
            std::memcpy(to, from.data.data + m_copied, n);
        }
        m_copied += n;
        if (m_copied == from.data.size) {
            ++m_level;
            m_copied = 0;
        }
        if (m_level < m_record.lvl.size() && budget.spent())
            return false;
    }
    m_record = dict_record();
    drop_bytes();
    m_stage = stage::done;
    return true;
}

void dict_load::drop_bytes()
{
    // The reader and the view are dropped before the bytes they read from.
    m_reader.reset();
    m_terms.reset();
    give_back(std::move(m_bytes));
}

}  // namespace wordform
