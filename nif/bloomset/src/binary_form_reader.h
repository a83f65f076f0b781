// The binary form of a list (the runtime's external term format of [{WordCount, HashFunc,
// Filter}, ...]) read a part at a time where its bytes stand: the form is walked whole first (a
// form cut short, too deep or of an unknown kind loads nothing), then each level is read as the
// one-shot reader of level_form.h reads it, its filter copied into the level a piece at a time.
// The bytes may move between parts (they are given again each time) but never change.
#pragma once

#include "nif/bloomset/src/bloom_list.h"
#include "nif/bloomset/src/level_filler.h"
#include "nif/bloomset/src/level_form.h"

#include "Common/codec/ipcparams.h"
#include "Common/codec/ipcterm_walk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bloomset {

inline bool is_atom_tag(unsigned char tag)
{
    return tag == E_IPC_ATOM_EXT || tag == E_IPC_SMALL_ATOM_EXT || tag == E_IPC_ATOM_UTF8_EXT ||
           tag == E_IPC_SMALL_ATOM_UTF8_EXT;
}

// The filter of one level, as the byte-vector reader takes it: a binary, a text or an atom as
// its bytes; a tuple or a proper list as its leading small integers (up to the first element
// of another kind); an improper list or any other term as no bytes.
class form_level {
public:
    enum class result { more, done, refused };

    void start() { *this = form_level(); }

    // Reads on from the cursor while the step has time; `done` with the cursor behind the
    // level, `refused` when the level is no tuple or proper list.
    template <typename More>
    result read(CIPCParams& in, More more)
    {
        for (;;) {
            switch (m_phase) {
            case header: {
                unsigned char tag;
                uint32_t count;
                if (!in.readHeader(tag, count))
                    return result::refused;
                m_is_list = tag == E_IPC_ARRAY;
                m_fields = count;
                read_field_count(in, m_wordcount);
                read_field_count(in, m_hashfunc);
                m_phase = filter;
                break;
            }
            case filter:
                start_filter(in);
                break;
            case chars:
                if (!read_chars(in, more))
                    return result::more;
                break;
            case skip:
                switch (m_walker.run(in, more)) {
                case TermWalk::ok:
                    m_phase = m_after_skip;
                    break;
                case TermWalk::unfinished:
                    return result::more;
                default:
                    return result::refused;  // the form was walked whole: not reached
                }
                break;
            case sequence_tail:
                // The list of a filter ends with [] or its bytes do not count.
                if (in.getEmptyList()) {
                    m_phase = rest;
                } else {
                    m_bytes.clear();
                    skip_then(in, 1, rest, true);
                }
                break;
            case rest:
                skip_then(in, m_fields, level_tail, false);
                break;
            case level_tail:
                if (!m_is_list)
                    return result::done;
                return in.getEmptyList() ? result::done : result::refused;
            }
        }
    }

    uint32_t wordcount() const { return m_wordcount; }
    uint32_t hashfunc() const { return m_hashfunc; }
    // The filter's bytes: in the form itself (a binary), or gathered here.
    size_t size() const { return m_in_form ? static_cast<size_t>(m_form_size) : m_bytes.size(); }
    unsigned char const* bytes(CIPCParams const& in) const
    {
        return m_in_form ? in.bytes() + m_form_at : m_bytes.data();
    }

private:
    enum phase { header, filter, chars, skip, sequence_tail, rest, level_tail };

    // A count read as the one-shot reader reads it; a field of another kind is left for the
    // next read.
    void read_field_count(CIPCParams& in, uint32_t& count)
    {
        if (m_fields > 0 && read_level_count(in, count))
            --m_fields;
    }

    void start_filter(CIPCParams& in)
    {
        if (m_fields == 0) {
            m_phase = level_tail;
            return;
        }
        --m_fields;
        const unsigned char tag = static_cast<unsigned char>(in.gettype());
        binary_span filter;  // copied straight from the form into the level
        if (in.get(filter)) {
            m_form_size = filter.size;
            m_form_at = in.position() - filter.size;
            m_in_form = true;
            m_phase = rest;
        } else if (tag == E_IPC_STRING_EXT || tag == E_IPC_NIL || is_atom_tag(tag)) {
            std::string text;  // at most 65535 bytes (twice that for a Latin-1 atom)
            in.get(text);
            m_bytes.assign(text.begin(), text.end());
            m_phase = rest;
        } else if (tag == E_IPC_ARRAY || tag == E_IPC_SMALL_TUPLE_EXT ||
                   tag == E_IPC_LARGE_TUPLE_EXT) {
            unsigned char sequence = 0;
            uint32_t count = 0;
            in.readHeader(sequence, count);
            m_sequence_is_list = sequence == E_IPC_ARRAY;
            m_left = count;
            m_phase = chars;
        } else {
            skip_then(in, 1, rest, true);  // no filter: the field is passed over
        }
    }

    // Small integers a piece at a time; at the first element of another kind the rest of the
    // sequence is walked over.
    template <typename More>
    bool read_chars(CIPCParams& in, More more)
    {
        constexpr int between_clock_reads = 4096;
        for (int i = 0; m_left > 0; ++i) {
            char byte;
            if (!in.get(byte)) {
                // The bytes so far stay (a tuple, or a list whose tail is [] after all).
                skip_elements(in, m_sequence_is_list ? sequence_tail : rest);
                return true;
            }
            m_bytes.push_back(static_cast<unsigned char>(byte));
            --m_left;
            if (i % between_clock_reads == between_clock_reads - 1 && !more())
                return false;
        }
        m_phase = m_sequence_is_list ? sequence_tail : rest;
        return true;
    }

    void skip_elements(CIPCParams& in, phase after)
    {
        m_walker.startElements(in, 2, m_left);
        m_after_skip = after;
        m_phase = skip;
    }

    // Walks over `count` terms (fields of the level or one term) and goes on with `after`.
    void skip_then(CIPCParams& in, Utils::Serializer::Pos count, phase after, bool one_term)
    {
        if (one_term)
            m_walker.startTerm(2);
        else
            m_walker.startElements(in, 1, count);
        if (!one_term)
            m_fields = 0;
        m_after_skip = after;
        m_phase = skip;
    }

    phase m_phase = header;
    phase m_after_skip = rest;
    bool m_is_list = false;
    bool m_sequence_is_list = false;
    Utils::Serializer::Pos m_fields = 0;
    Utils::Serializer::Pos m_left = 0;
    bool m_in_form = false;
    Utils::Serializer::Pos m_form_at = 0;
    Utils::Serializer::Pos m_form_size = 0;
    uint32_t m_wordcount = 0;
    uint32_t m_hashfunc = 0;
    std::vector<unsigned char> m_bytes;
    CIPCParams::Walker m_walker;
};

// Reads the form into a list of its own (a new_list(): dropped, it goes to the reaper).
class binary_form_reader {
public:
    enum class state { more, done, refused };

    binary_form_reader(uint64_t max_hash_count, uint64_t max_list_bytes);

    // Reads on from where the last call stopped while more() allows (always a little). `form`
    // is the binary form without its version byte.
    template <typename More>
    state read(unsigned char const* form, size_t size, More more)
    {
        CIPCParams in;
        in.view(form, size);
        in.seek(m_offset);
        state st = state::refused;
        try {
            st = m_phase == loading ? load(in, more) : walk(in, more);
        } catch (const Utils::Serializer::exception&) {
            st = state::refused;
        }
        m_offset = in.position();
        return st;
    }

    fbl_t& list() { return *m_list; }
    std::shared_ptr<fbl_t> take_list() { return std::move(m_list); }

private:
    enum phase { starting, walking, loading };

    // The form must be one tuple or proper list whose every term is whole, known and no deeper
    // than the codec allows.
    template <typename More>
    state walk(CIPCParams& in, More more)
    {
        if (m_phase == starting) {
            unsigned char tag;
            if (!in.readHeader(tag, m_count))
                return state::refused;
            m_is_list = tag == E_IPC_ARRAY;
            m_first = in.position();
            m_walker.startElements(in, 0, m_count);
            m_phase = walking;
        }
        switch (m_walker.run(in, more)) {
        case TermWalk::unfinished:
            return state::more;
        case TermWalk::ok:
            break;
        default:
            return state::refused;
        }
        if (m_is_list && static_cast<unsigned char>(in.gettype()) != E_IPC_NIL)
            return state::refused;
        in.seek(m_first);
        m_phase = loading;
        m_level.start();
        return load(in, more);
    }

    template <typename More>
    state load(CIPCParams& in, More more)
    {
        while (m_loaded < m_count) {
            if (!m_new_level) {
                form_level::result r = m_level.read(in, more);
                if (r == form_level::result::refused)
                    return state::refused;
                if (r == form_level::result::more)
                    return state::more;
                if (!start_level())
                    return state::refused;
            }
            if (!m_filler.fill(*m_new_level, m_level.bytes(in), more))
                return state::more;
            m_list->append_base_level(std::move(m_new_level));
            ++m_loaded;
            m_level.start();
            if (m_loaded < m_count && !more())
                return state::more;
        }
        return state::done;
    }

    bool start_level();

    uint64_t m_max_hash_count;
    uint64_t m_max_list_bytes;
    std::shared_ptr<fbl_t> m_list;
    phase m_phase = starting;
    Utils::Serializer::Pos m_offset = 0;
    uint32_t m_count = 0;
    bool m_is_list = false;
    Utils::Serializer::Pos m_first = 0;
    CIPCParams::Walker m_walker;
    form_level m_level;
    fbl_t::level_ptr m_new_level;
    level_filler m_filler;
    uint32_t m_loaded = 0;
    uint64_t m_total = 0;
};

}  // namespace bloomset
