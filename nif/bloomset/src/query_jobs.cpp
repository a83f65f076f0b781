// The queries and the writers of words and levels: islist, set and create as jobs.
#include "nif/bloomset/src/job_parts.h"
#include "nif/bloomset/src/level_sizing.h"
#include "nif/bloomset/src/list_walk.h"
#include "nif/bloomset/src/nif_jobs.h"

#include <deque>
#include <memory>
#include <utility>

namespace bloomset {

namespace {

ERL_NIF_TERM ok_tuple(ErlNifEnv* env, nif_atoms const& atoms, ERL_NIF_TERM value)
{
    return enif_make_tuple2(env, atoms.ok, value);
}

// A query: the url hashed as it is read, the levels probed with the list pinned, the answer
// built as a list of category numbers.
class islist_job : public nif_job {
public:
    explicit islist_job(list_ptr list) : m_list(std::move(list)) {}
    // Goes on from a first step that hashed the url and began the probe.
    islist_job(list_ptr list, uint64_t hash, fbl_t::probe_cursor at,
               std::vector<uint64_t> const& cats, bool pinned)
        : m_list(std::move(list)), m_phase(probe), m_hash(hash), m_at(at),
          m_cats(cats.begin(), cats.end()), m_pinned(pinned)
    {
    }
    ~islist_job() override { m_list->unpin(m_pinned); }

    // terms[0]: the url still to read; terms[1]: the answer list so far.
    bool step(ErlNifEnv* env, slice const& s, ERL_NIF_TERM* terms, ERL_NIF_TERM& answer) override
    {
        if (m_phase == hashing) {
            bool finished;
            if (walk_ends_step(m_hasher.run(env, terms[0], s), env, answer, finished))
                return finished;
            m_hash = m_hasher.hash();
            m_phase = probe;
        }
        if (m_phase == probe) {
            bool probed = false;
            if (!m_list->as_reader(m_pinned,
                                   [&] {
                                       probed = m_list->probe_held(m_hash, m_at, m_cats,
                                                                   [&s] { return s.more(); });
                                       return probed;
                                   }) ||
                !probed)
                return false;
            m_phase = building;
            m_result = backward_list(m_cats.size());
            terms[1] = enif_make_list(env, 0);
        }
        if (!m_result.build(env, terms[1], s,
                            [&](size_t i) { return enif_make_uint64(env, m_cats[i]); }))
            return false;
        answer = ok_tuple(env, atoms(), terms[1]);
        return true;
    }

private:
    enum phase { hashing, probe, building };
    list_ptr m_list;
    phase m_phase = hashing;
    latin1_hasher m_hasher;
    uint64_t m_hash = 0;
    fbl_t::probe_cursor m_at;
    std::deque<uint64_t> m_cats;  // grows in blocks, never copied whole
    bool m_pinned = false;
    backward_list m_result{0};
};

// Words stored one by one as a writer. Every word is read and hashed before any is stored, so
// a word of the wrong kind stores nothing; the hashes wait in blocks (8 bytes a word), and the
// words are read once.
class set_job : public nif_job {
public:
    set_job(list_ptr list, uint64_t catid, fbl_t::bounds limits)
        : m_list(std::move(list)), m_catid(catid), m_limits(limits)
    {
    }
    ~set_job() override { m_list->end_writer(m_waiting); }

    // terms[0]: the words still to read; terms[1]: the rest of a long word being read.
    bool step(ErlNifEnv* env, slice const& s, ERL_NIF_TERM* terms, ERL_NIF_TERM& answer) override
    {
        if (!m_read_all) {
            walk w = read_words(env, terms, s);
            bool finished;
            if (walk_ends_step(w, env, answer, finished))
                return finished;
            m_read_all = true;
        }
        while (m_stored < m_hashes.size()) {
            fbl_t::insert_result result = fbl_t::insert_result::stored;
            if (!m_list->as_writer(m_waiting, [&] {
                    result = m_list->insert_held(m_catid, m_hashes[m_stored], m_limits);
                }))
                return false;
            ++m_stored;
            if (result == fbl_t::insert_result::no_category)
                break;
            if (result == fbl_t::insert_result::full) {
                answer = enif_make_badarg(env);
                return true;
            }
            if (m_stored < m_hashes.size() && !s.more())
                return false;  // a word may fault in a few fresh pages: the clock every word
        }
        answer = atoms().ok;
        return true;
    }

private:
    walk read_words(ErlNifEnv* env, ERL_NIF_TERM* terms, slice const& s)
    {
        for (;;) {
            if (m_in_word) {
                walk w = m_hasher.run(env, terms[1], s);
                if (w != walk::done)
                    return w;
                m_hashes.push_back(m_hasher.hash());
                m_in_word = false;
            }
            ERL_NIF_TERM word;
            bool proper;
            if (!nextListCell(env, terms[0], word, proper))
                return proper ? walk::done : walk::bad;
            uint64_t hash;
            walk w = hash_if_short(env, word, hash);
            if (w == walk::bad)
                return w;
            if (w == walk::more) {
                terms[1] = word;
                m_hasher.restart();
                m_in_word = true;
                continue;
            }
            m_hashes.push_back(hash);
            if (m_hashes.size() % 16 == 0 && !s.more())
                return walk::more;
        }
    }

    list_ptr m_list;
    uint64_t m_catid;
    fbl_t::bounds m_limits;
    latin1_hasher m_hasher;
    std::deque<uint64_t> m_hashes;
    size_t m_stored = 0;
    bool m_read_all = false;
    bool m_in_word = false;
    bool m_waiting = false;
};

// Base levels made privately from the sizes, then given to the bound list in one step. The
// sizes are read twice: checked first (nothing is made for sizes that are refused), then made
// into levels.
class create_job : public nif_job {
public:
    create_job(list_ptr target, nif_settings const& settings)
        : m_target(std::move(target)), m_settings(settings)
    {
    }
    ~create_job() override { m_target->end_writer(m_waiting); }

    // terms[0]: the sizes still to read; terms[1]: all the sizes.
    bool step(ErlNifEnv* env, slice const& s, ERL_NIF_TERM* terms, ERL_NIF_TERM& answer) override
    {
        if (m_phase == checking) {
            bool finished;
            if (walk_ends_step(check_sizes(env, terms[0], s), env, answer, finished))
                return finished;
            terms[0] = terms[1];
            m_phase = building;
        }
        if (m_phase == building) {
            if (!build_levels(env, terms[0], s))
                return false;
            m_phase = publishing;
        }
        if (m_phase == publishing) {
            if (!m_target->as_writer(m_waiting, [&] {
                    m_target->adopt_held(std::move(m_sizes), std::move(m_levels), m_total);
                }))
                return false;
            m_phase = reaping;
        }
        return ok_once_reaped(s, atoms().ok, answer);
    }

private:
    // bad for a list of another kind, a size refused or sizes past max_list_bytes.
    walk check_sizes(ErlNifEnv* env, ERL_NIF_TERM& tail, slice const& s)
    {
        return check_elements(env, tail, s, m_count, [&](ERL_NIF_TERM head) {
            ErlNifUInt64 words;
            if (!enif_get_uint64(env, head, &words))
                return false;
            const int64_t bytes = level_bytes(words, m_settings.max_level_bytes);
            m_total += bytes < 0 ? 0 : static_cast<uint64_t>(bytes);
            return bytes >= 0 && m_total <= m_settings.max_list_bytes;
        });
    }

    bool build_levels(ErlNifEnv* env, ERL_NIF_TERM& tail, slice const& s)
    {
        ERL_NIF_TERM head;
        bool proper;
        while (nextListCell(env, tail, head, proper)) {
            ErlNifUInt64 words = 0;
            enif_get_uint64(env, head, &words);  // checked in the first pass
            const int bytes = static_cast<int>(level_bytes(words, m_settings.max_level_bytes));
            m_levels.push_back(
                bloomset_dict_bloom_field_t::make(static_cast<int>(m_sizes.size()), bytes));
            m_sizes.push_back(words);
            if (!s.more())
                return false;
        }
        return true;
    }

    enum phase { checking, building, publishing, reaping };
    list_ptr m_target;
    nif_settings m_settings;
    phase m_phase = checking;
    size_t m_count = 0;
    fbl_t::sizes_t m_sizes;
    fbl_t::levels_t m_levels;
    uint64_t m_total = 0;
    bool m_waiting = false;
};

// Waits for the dropped lists to be given back, then answers.
class reap_job : public nif_job {
public:
    explicit reap_job(ERL_NIF_TERM answer) : m_answer(answer) {}
    bool step(ErlNifEnv*, slice const& s, ERL_NIF_TERM*, ERL_NIF_TERM& answer) override
    {
        if (!ok_once_reaped(s, atoms().ok, answer))
            return false;
        answer = m_answer;
        return true;
    }

private:
    ERL_NIF_TERM m_answer;  // an atom: the same in every call
};

}  // namespace

ERL_NIF_TERM islist(ErlNifEnv* env, library_ptr const& library, list_ptr const& list,
                    ERL_NIF_TERM url)
{
    // Most urls fit a small buffer: one read, one probe, no job.
    uint64_t hash;
    walk w = hash_if_short(env, url, hash);
    if (w == walk::bad)
        return enif_make_badarg(env);
    if (w == walk::more) {
        ERL_NIF_TERM terms[2] = {url, enif_make_list(env, 0)};
        return run_job(env, library, "islist_nif", std::unique_ptr<nif_job>(new islist_job(list)),
                       terms, 2);
    }
    slice const s = step_from_first_check(library->settings.slice_microseconds);
    fbl_t::probe_cursor at;
    std::vector<uint64_t> cats;
    bool pinned = false;
    // Until a job holds the pin, a throw (out of memory) must not leave the list pinned: its
    // writers would wait for ever.
    struct unpin_on_exit {
        fbl_t const& list;
        bool& pinned;
        ~unpin_on_exit() { list.unpin(pinned); }
    } unpin{*list, pinned};
    bool probed = false;
    bool ran = list->as_reader(pinned, [&] {
        probed = list->probe_held(hash, at, cats, [&s] { return s.more(); });
        return probed;
    });
    if (ran && probed && cats.size() <= 1024) {
        ERL_NIF_TERM result = enif_make_list(env, 0);
        for (auto it = cats.rbegin(); it != cats.rend(); ++it)
            result = enif_make_list_cell(env, enif_make_uint64(env, *it), result);
        return ok_tuple(env, library->atoms, result);
    }
    std::unique_ptr<nif_job> job(new islist_job(list, hash, at, cats, pinned));
    pinned = false;  // the job's now
    ERL_NIF_TERM terms[2] = {url, enif_make_list(env, 0)};
    return run_job(env, library, "islist_nif", std::move(job), terms, 2);
}

ERL_NIF_TERM set_words(ErlNifEnv* env, library_ptr const& library, list_ptr list, uint64_t catid,
                       ERL_NIF_TERM words)
{
    ERL_NIF_TERM terms[2] = {words, words};
    fbl_t::bounds const limits{library->settings.max_list_bytes,
                               library->settings.max_overflow_levels};
    return run_job(env, library, "set_nif",
                   std::unique_ptr<nif_job>(new set_job(std::move(list), catid, limits)), terms, 2);
}

ERL_NIF_TERM create_levels(ErlNifEnv* env, library_ptr const& library, list_ptr target,
                           ERL_NIF_TERM sizes)
{
    ERL_NIF_TERM terms[2] = {sizes, sizes};
    return run_job(env, library, "create_nif",
                   std::unique_ptr<nif_job>(new create_job(std::move(target), library->settings)),
                   terms, 2);
}

ERL_NIF_TERM after_reaping(ErlNifEnv* env, library_ptr const& library, const char* name,
                           ERL_NIF_TERM answer)
{
    return run_job(env, library, name, std::unique_ptr<nif_job>(new reap_job(answer)), nullptr, 0);
}

}  // namespace bloomset
