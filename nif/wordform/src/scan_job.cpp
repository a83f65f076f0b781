#include "nif/wordform/src/scan_job.h"

#include "nif/wordform/src/lemmacore.h"
#include "nif/wordform/src/nif_job.h"
#include "nif/wordform/src/nif_terms.h"
#include "nif/wordform/src/text_utils.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace wordform {
namespace {

// Between two questions to the budget: GUIDs looked up or categories collected (each category
// is fresh memory, and page faults can cost more than the work), and list cells made.
constexpr size_t categories_per_question = 64;
constexpr size_t items_per_question = 256;
// Text segments (64 KiB) freed between two questions.
constexpr size_t segments_per_question = 16;

class scan_job : public nif_job {
public:
    scan_job(library_state& lib, const std::string& charset)
        : m_registry(lib.registry),
          m_ctx(charset, lib.jp_enabled.load(std::memory_order_relaxed) != 0,
                lib.settings.max_words_bytes),
          m_scan(m_cats, m_ctx, static_cast<size_t>(lib.settings.max_run_units))
    {
    }

    // args: [0] the GUIDs not yet looked up, then the Matched list built so far; [1] the text;
    // [2] the Words list built so far.
    bool run(ErlNifEnv* env, job_args& args, work_budget& budget, ERL_NIF_TERM& answer) override
    {
        if (m_stage == stage::lookup) {
            if (!look_up(env, args, budget))
                return bad_or_yield(env, answer);
            m_stage = stage::scan;
        }
        if (m_stage == stage::scan) {
            ErlNifBinary text;
            if (!enif_inspect_binary(env, args.term[1], &text) ||
                !m_scan.step(text.data, text.size, budget))
                return false;
            m_stage = stage::collect;
        }
        if (m_stage == stage::collect) {
            if (!collect_matched(budget))
                return false;
            start_lists(env, args);
            m_stage = stage::answer;
        }
        if (!build_lists(env, args, budget) || !free_texts(budget))
            return false;
        answer = enif_make_tuple2(env, enif_make_atom(env, "ok"),
                                  enif_make_tuple2(env, args.term[0], args.term[2]));
        return true;
    }

private:
    enum class stage { lookup, scan, collect, answer };

    bool bad_or_yield(ErlNifEnv* env, ERL_NIF_TERM& answer)
    {
        if (!m_bad)
            return false;
        answer = enif_make_badarg(env);
        return true;
    }

    // Unknown GUIDs are skipped; one listed twice scores twice. The list is walked here, a few
    // cells at a time, and only here: a list that does not end in [] answers badarg once its
    // end is reached, as nothing of the call has been done by then.
    bool look_up(ErlNifEnv* env, job_args& args, work_budget& budget)
    {
        ERL_NIF_TERM element;
        for (size_t n = 1; enif_get_list_cell(env, args.term[0], &element, &args.term[0]); ++n) {
            guid_t guid;
            if (!guid_of(env, element, guid)) {
                m_bad = true;
                return false;
            }
            category_registry::record_ptr record = m_registry->find(guid);
            if (record && record->dict)
                m_cats.categories.emplace_back(guid, record->dict, record->priority);
            if (n % categories_per_question == 0 && budget.spent())
                return false;
        }
        m_bad = !enif_is_empty_list(env, args.term[0]);
        return !m_bad;
    }

    // A hit text this short (at most three UTF-8 bytes a unit) becomes Words in one call, which
    // is much faster than cell by cell; a longer one is made cell by cell between questions (its
    // cells are fresh heap memory, whose page faults are part of the slice too).
    static constexpr size_t words_made_at_once = 1 << 12;

    // The matched GUIDs in request order; then the categories are dropped a few at a time (a GUID
    // may be listed any number of times), the first first: what they free then lies below later
    // allocations and is kept by the allocator, rather than given back to the system (which costs
    // a flush of every processor's address cache) again and again.
    bool collect_matched(work_budget& budget)
    {
        while (m_collected < m_cats.categories.size()) {
            m_collected = m_cats.get_matched(m_matched, m_collected, categories_per_question);
            if (budget.spent())
                return false;
        }
        for (size_t n = 1; !m_cats.categories.empty(); ++n) {
            m_cats.categories.pop_front();
            if (n % categories_per_question == 0 && budget.spent())
                return false;
        }
        return true;
    }

    void start_lists(ErlNifEnv* env, job_args& args)
    {
        args.term[0] = enif_make_list(env, 0);
        if (m_ctx.matched.size() <= words_made_at_once) {
            const std::string words = wstrtoutf8(m_ctx.matched.str());
            args.term[2] = enif_make_string_len(env, words.data(), words.size(), ERL_NIF_LATIN1);
        } else {
            m_words.reset(new hit_text::reverse_utf8(m_ctx.matched));
            args.term[2] = enif_make_list(env, 0);
        }
        args.count = 3;
    }

    // Both lists are made from their ends, one cell at a time.
    bool build_lists(ErlNifEnv* env, job_args& args, work_budget& budget)
    {
        for (size_t n = 1; !m_matched.empty(); ++n) {
            ERL_NIF_TERM guid;
            unsigned char* bytes = enif_make_new_binary(env, sizeof(guid_t), &guid);
            std::memcpy(bytes, &m_matched.back(), sizeof(guid_t));
            args.term[0] = enif_make_list_cell(env, guid, args.term[0]);
            m_matched.pop_back();
            if (n % items_per_question == 0 && budget.spent())
                return false;
        }
        uint8_t byte;
        for (size_t n = 1; m_words && m_words->next(byte); ++n) {
            args.term[2] = enif_make_list_cell(env, enif_make_uint(env, byte), args.term[2]);
            if (n % (16 * items_per_question) == 0 && budget.spent())
                return false;
        }
        return true;
    }

    // The word and hit texts of a long page are given back a few segments at a time.
    bool free_texts(work_budget& budget)
    {
        m_words.reset();
        m_ctx.word.clear();
        m_ctx.matched.clear();
        while (m_ctx.word.free_segments(segments_per_question) |
               m_ctx.matched.free_segments(segments_per_question))
            if (budget.spent())
                return false;
        return true;
    }

    std::shared_ptr<category_registry> m_registry;
    CProcCategories m_cats;
    ProcContext m_ctx;
    lemmacore_scan m_scan;
    stage m_stage = stage::lookup;
    bool m_bad = false;
    size_t m_collected = 0;  // categories whose GUID was collected when matched
    std::vector<guid_t> m_matched;
    std::unique_ptr<hit_text::reverse_utf8> m_words;  // Words, read from the end as UTF-8
};

}  // namespace

ERL_NIF_TERM process_text(ErlNifEnv* env, const char* name, library_state& lib,
                          const ERL_NIF_TERM argv[])
{
    ErlNifBinary text, charset, extra;
    if (!enif_is_list(env, argv[0]) || !enif_inspect_binary(env, argv[1], &text) ||
        !enif_inspect_binary(env, argv[2], &charset) || !enif_inspect_binary(env, argv[3], &extra))
        return enif_make_badarg(env);
    job_args args;
    args.term[0] = argv[0];
    args.term[1] = argv[1];
    args.count = 2;
    std::string charset_name(reinterpret_cast<const char*>(charset.data), charset.size);
    return start_job(env, lib, name, std::unique_ptr<nif_job>(new scan_job(lib, charset_name)),
                     args);
}

}  // namespace wordform
