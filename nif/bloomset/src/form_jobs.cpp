// Saving, loading and copying whole lists as jobs: serialize, deserialize and copy.
#include "nif/bloomset/src/job_parts.h"
#include "nif/bloomset/src/level_form.h"
#include "nif/bloomset/src/list_walk.h"
#include "nif/bloomset/src/nif_jobs.h"

#include "Common/memory/PageAdvice.h"

#include <cstring>
#include <memory>
#include <utility>

namespace bloomset {

namespace {

// {ok, [{ElemCount, HashCount, Filter}]} of the base levels, the list pinned throughout; each
// filter is copied into a new binary a piece at a time, last level first.
class serialize_job : public nif_job {
public:
    // step answers only once as_reader returns true and m_pinned is clear. Until then it returns
    // false and runs again with the same carried list.
    explicit serialize_job(list_ptr list) : m_list(std::move(list)) {}
    // A job ended mid-level still owns a binary that never became a term, so it is released here.
    // The pin flag is handed back through unpin.
    ~serialize_job() override
    {
        if (m_have_binary)
            enif_release_binary(&m_binary);
        m_list->unpin(m_pinned);
    }

    // terms[0]: the levels made so far.
    bool step(ErlNifEnv* env, slice const& s, ERL_NIF_TERM* terms, ERL_NIF_TERM& answer) override
    {
        // Set when a binary cannot be allocated. copy_levels then returns true so the step can
        // answer badarg instead of yielding.
        bool failed = false;
        if (!m_list->as_reader(m_pinned, [&] { return copy_levels(env, terms[0], s, failed); }) ||
            m_pinned)
            return false;
        // Levels are consed last first, so the result is in base order. For three base levels, 2,
        // 1 and 0 are consed in turn, giving [L0, L1, L2].
        answer = failed ? enif_make_badarg(env) : enif_make_tuple2(env, atoms().ok, terms[0]);
        return true;
    }

private:
    bool copy_levels(ErlNifEnv* env, ERL_NIF_TERM& levels, slice const& s, bool& failed)
    {
        if (!m_started) {
            // The base count is read only on the first call, while reading. Later steps resume
            // from m_next.
            m_next = m_list->base_count_held();
            m_started = true;
        }
        while (m_next > 0) {
            bloomset_dict_bloom_field_t const& level = m_list->base_held(m_next - 1);
            // A binary already held means the level was cut mid-copy in an earlier step.
            // Allocation and the filler's start happen once per level.
            if (!m_have_binary) {
                if (!enif_alloc_binary(level.byte_count(), &m_binary)) {
                    failed = true;
                    return true;
                }
                m_have_binary = true;
                m_filler.start(level.byte_count());
            }
            auto write = [&](size_t offset, size_t n) {
                // A trap per page of a fresh binary costs a great deal on some machines.
                Utils::Memory::prepareForWriting(m_binary.data + offset, n);
                std::memcpy(m_binary.data + offset, level.data() + offset, n);
            };
            // When the step runs out of time mid-level, m_binary and m_filler keep their progress
            // and the next step continues at the same offset.
            if (!m_filler.copy(write, [&s] { return s.more(); }))
                return false;
            ERL_NIF_TERM tuple = enif_make_tuple3(env, enif_make_uint64(env, level.elem_count()),
                                                  enif_make_int(env, level.hash_count()),
                                                  enif_make_binary(env, &m_binary));
            // enif_make_binary gives the binary to the term, so the destructor must no longer
            // release it.
            m_have_binary = false;
            levels = enif_make_list_cell(env, tuple, levels);
            --m_next;
            // The clock is read between levels only while levels remain. After level 0 the loop
            // ends and the step answers.
            if (m_next > 0 && !s.more())
                return false;
        }
        return true;
    }

    list_ptr m_list;
    // Passed to as_reader and to unpin, so the pin state survives between steps.
    bool m_pinned = false;
    bool m_started = false;
    // The number of base levels not yet copied. The next one is at index m_next - 1.
    size_t m_next = 0;
    ErlNifBinary m_binary;
    bool m_have_binary = false;
    level_filler m_filler;
};

// A list built privately from [{ElemCount, HashCount, Filter}], published at the end. The
// levels are checked and counted first (nothing is taken for a list that is refused), then
// made and filled.
class deserialize_job : public nif_job {
public:
    // The list exists from the start but is reachable by others only after publish.
    deserialize_job(registry_ptr registry, std::string name, nif_settings const& settings)
        : m_publisher(std::move(registry), std::move(name)), m_settings(settings),
          m_list(new_list())
    {
    }

    // terms[0]: the levels still to read; terms[1]: the filter being copied; terms[2]: all the
    // levels.
    bool step(ErlNifEnv* env, slice const& s, ERL_NIF_TERM* terms, ERL_NIF_TERM& answer) override
    {
        if (!m_checked) {
            bool finished;
            // The first pass consumes terms[0] across as many steps as it needs. A malformed
            // element answers badarg before any level is made.
            if (walk_ends_step(check_levels(env, terms[0], s), env, answer, finished))
                return finished;
            // The check consumed terms[0], so the second pass restarts from the untouched copy in
            // terms[2].
            terms[0] = terms[2];
            m_checked = true;
        }
        // publish resets m_list. A step that resumes while the reaper still has work therefore
        // skips straight to publish.
        while (m_list) {
            // A non-null m_level is a level cut mid-fill, whose filter term is still in terms[1].
            if (!m_level) {
                ERL_NIF_TERM head;
                bool proper;
                if (!nextListCell(env, terms[0], head, proper))
                    break;
                start_level(env, head, terms[1]);
            }
            ErlNifBinary filter;
            enif_inspect_binary(env, terms[1], &filter);  // again each step: a heap binary moves
            // On false, m_level and the filler keep their offset for the next step.
            if (!m_filler.fill(*m_level, filter.data, [&s] { return s.more(); }))
                return false;
            // Moving the level out leaves m_level null, so the next iteration takes the next list
            // cell.
            m_list->append_base_level(std::move(m_level));
            if (!s.more())
                return false;
        }
        return m_publisher.publish(m_list, s, atoms().ok, answer);
    }

private:
    // Rejects an element that is not a 3-tuple of two uint64 counts and a binary, or that
    // acceptable_level refuses. It also rejects once the running m_total passes max_list_bytes.
    // With a limit of 1000, filters of 600 and 500 bytes fail at the second.
    walk check_levels(ErlNifEnv* env, ERL_NIF_TERM& tail, slice const& s)
    {
        return check_elements(env, tail, s, m_count, [&](ERL_NIF_TERM head) {
            int arity;
            const ERL_NIF_TERM* fields;
            ErlNifUInt64 elem_count;
            ErlNifUInt64 hash_count;
            ErlNifBinary filter;
            if (!enif_get_tuple(env, head, &arity, &fields) || arity != 3 ||
                !enif_get_uint64(env, fields[0], &elem_count) ||
                !enif_get_uint64(env, fields[1], &hash_count) ||
                !enif_inspect_binary(env, fields[2], &filter))
                return false;
            // m_total is a member, so the sum carries across the steps of the first pass.
            m_total += filter.size;
            return acceptable_level(hash_count, filter.size, m_settings.max_hash_count) &&
                   m_total <= m_settings.max_list_bytes;
        });
    }

    // A level checked in the first pass.
    void start_level(ErlNifEnv* env, ERL_NIF_TERM head, ERL_NIF_TERM& filter_term)
    {
        int arity;
        const ERL_NIF_TERM* fields;
        ErlNifUInt64 elem_count = 0;
        ErlNifUInt64 hash_count = 0;
        ErlNifBinary filter;
        // Results go unchecked because the first pass accepted this exact element. The cast of
        // hash_count to int is within range because acceptable_level bounded it by INT_MAX.
        enif_get_tuple(env, head, &arity, &fields);
        enif_get_uint64(env, fields[0], &elem_count);
        enif_get_uint64(env, fields[1], &hash_count);
        enif_inspect_binary(env, fields[2], &filter);
        // Weights follow list order: 0 for the first level, 1 for the next, and so on.
        m_level =
            m_filler.start_level(m_index++, filter.size, static_cast<int>(hash_count), elem_count);
        // The filter term is carried in terms[1] so later steps can re-inspect it after the heap
        // moves.
        filter_term = fields[2];
    }

    publisher m_publisher;
    nif_settings m_settings;
    list_ptr m_list;
    bool m_checked = false;
    size_t m_count = 0;
    fbl_t::level_ptr m_level;
    level_filler m_filler;
    size_t m_index = 0;
    uint64_t m_total = 0;
};

// A copy of every level, base and overflow, made with the source pinned, then published.
class copy_job : public nif_job {
public:
    copy_job(registry_ptr registry, std::string to, list_ptr source)
        : m_publisher(std::move(registry), std::move(to)), m_source(std::move(source)),
          m_copy(new_list())
    {
    }
    ~copy_job() override { m_source->unpin(m_pinned); }

    bool step(ErlNifEnv*, slice const& s, ERL_NIF_TERM*, ERL_NIF_TERM& answer) override
    {
        // After the copy, further steps only call publish, which may yield while the reaper works.
        if (!m_copied) {
            if (!m_source->as_reader(m_pinned, [&] { return copy_levels(s); }) || m_pinned)
                return false;
            m_copied = true;
        }
        return m_publisher.publish(m_copy, s, atoms().ok, answer);
    }

private:
    // The source level the cursor names, or null past the last.
    bloomset_dict_bloom_field_t const* source_level(size_t& category, bool& overflow)
    {
        // Base levels come first, indexed by m_at.base. Past them, overflow levels come from
        // overflow_at_held, which gives null after the last.
        if (m_at.base < m_source->base_count_held()) {
            category = m_at.base;
            overflow = false;
            return &m_source->base_held(m_at.base);
        }
        bloomset_dict_bloom_field_t const* level = m_source->overflow_at_held(m_at);
        category = m_at.category;
        overflow = true;
        return level;
    }

    bool copy_levels(slice const& s)
    {
        for (;;) {
            size_t category;
            bool overflow;
            bloomset_dict_bloom_field_t const* from = source_level(category, overflow);
            if (from == nullptr) {
                // The copy takes over the source's extended flag once every level is in.
                m_copy->mark_extended(m_source->extended_held());
                return true;
            }
            // A non-null m_level is a level cut mid-fill by an earlier step, so it is not started
            // again.
            if (!m_level) {
                m_level = m_filler.start_level(category, from->byte_count(), from->hash_count(),
                                               from->elem_count());
            }
            if (!m_filler.fill(*m_level, from->data(), [&s] { return s.more(); }))
                return false;
            if (overflow) {
                m_copy->append_overflow_level(category, std::move(m_level));
                // Overflow levels advance the cursor's level index within its category, and base
                // levels advance m_at.base.
                ++m_at.level;
            } else {
                // A base level takes the source's recorded level size for its index, when the
                // source has one.
                if (m_source->has_level_size_held(category))
                    m_copy->append_base_level(std::move(m_level),
                                              m_source->level_size_held(category));
                else
                    m_copy->append_base_level(std::move(m_level));
                ++m_at.base;
            }
            // The clock is read between levels, after the finished level has been appended, so a
            // yield never loses it.
            if (!s.more())
                return false;
        }
    }

    publisher m_publisher;
    list_ptr m_source;
    list_ptr m_copy;
    bool m_pinned = false;
    bool m_copied = false;
    // The position in the source, shared by source_level and copy_levels across steps.
    fbl_t::probe_cursor m_at;
    fbl_t::level_ptr m_level;
    level_filler m_filler;
};

}  // namespace

ERL_NIF_TERM serialize(ErlNifEnv* env, library_ptr const& library, list_ptr list)
{
    // The carried term starts as [] and collects one tuple per base level.
    ERL_NIF_TERM levels = enif_make_list(env, 0);
    return run_job(env, library, "serialize_nif",
                   std::unique_ptr<nif_job>(new serialize_job(std::move(list))), &levels, 1);
}

ERL_NIF_TERM deserialize(ErlNifEnv* env, library_ptr const& library, std::string name,
                         ERL_NIF_TERM levels)
{
    // All three carried terms start as the input. terms[0] is walked by the check, terms[2] keeps
    // the whole list for the second pass, and terms[1] is replaced by each level's filter.
    ERL_NIF_TERM terms[3] = {levels, levels, levels};
    return run_job(env, library, "deserialize_nif",
                   std::unique_ptr<nif_job>(
                       new deserialize_job(library->registry, std::move(name), library->settings)),
                   terms, 3);
}

ERL_NIF_TERM copy_list(ErlNifEnv* env, library_ptr const& library, std::string to, list_ptr source)
{
    // A copy carries no terms, since its state lives in the job's own members.
    return run_job(
        env, library, "copy_nif",
        std::unique_ptr<nif_job>(new copy_job(library->registry, std::move(to), std::move(source))),
        nullptr, 0);
}

}  // namespace bloomset
