// Loading one dictionary from its bytes as a job cut into slices: the bytes are gathered into a
// term buffer a piece at a time, the record is read in place a step at a time, and each level's
// bits are copied out a piece at a time. A slice never does much more than its budget allows,
// whatever the size.
#pragma once

#include "nif/wordform/src/dict_record_reader.h"
#include "nif/wordform/src/dict_terms.h"
#include "nif/wordform/src/dictionary.h"
#include "nif/wordform/src/settings.h"
#include "nif/wordform/src/work_budget.h"

#include "Common/codec/ipcparams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace wordform {

// Where dictionary bytes come from.
class byte_source {
public:
    virtual ~byte_source() = default;
    // Copies up to `count` bytes from `offset` to `to`; answers how many (0: the source ended).
    virtual size_t read_at(uint64_t offset, uint8_t* to, size_t count) = 0;
};

// Bytes already in memory (a binary the caller keeps alive and may move between slices).
class memory_source : public byte_source {
public:
    memory_source(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    void repoint(const uint8_t* data, size_t size)
    {
        m_data = data;
        m_size = size;
    }
    size_t read_at(uint64_t offset, uint8_t* to, size_t count) override;

private:
    const uint8_t* m_data;
    size_t m_size;
};

class dict_load {
public:
    using state = job_state;

    // Loaded levels are probed at no more positions than this, whatever they were written with.
    static constexpr int32_t loaded_hcount = 6;

    // `size`: the dictionary's byte count, already checked against the limit; a dictionary of
    // more than `max_levels` levels is refused.
    explicit dict_load(uint64_t size, uint64_t max_levels = wordform_settings().max_dict_levels);
    // Bytes and levels not yet handed on go to the reaper.
    ~dict_load();
    dict_load(const dict_load&) = delete;
    dict_load& operator=(const dict_load&) = delete;

    // Works on until the budget is spent or the load ends. Refused: the bytes are no dictionary
    // (not a tuple or list, cut short, nested too deeply, a level of 2^29 bytes or more, too
    // many levels).
    state step(byte_source& source, work_budget& budget);
    // The loaded dictionary (once, after `loaded`).
    std::shared_ptr<dict_t> take() { return std::move(m_dict); }

private:
    enum class stage { gather, parse, copy, done };

    bool gather(byte_source& source, work_budget& budget);
    state parse(work_budget& budget);
    bool copy(work_budget& budget);
    // The gathered bytes, no longer needed, go to the reaper.
    void drop_bytes();

    stage m_stage = stage::gather;
    uint64_t m_size;
    uint64_t m_max_levels;
    std::vector<unsigned char> m_bytes;
    std::unique_ptr<CIPCParams> m_terms;  // views m_bytes
    std::unique_ptr<dict_record_reader> m_reader;
    dict_record m_record;
    std::shared_ptr<dict_t> m_dict;
    size_t m_level = 0;   // the level being copied
    size_t m_copied = 0;  // its bytes copied so far
};

}  // namespace wordform
