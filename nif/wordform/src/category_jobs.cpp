#include "nif/wordform/src/category_jobs.h"

#include "Common/NifListWalk.h"

#include "nif/wordform/src/dict_build.h"
#include "nif/wordform/src/dict_file.h"
#include "nif/wordform/src/dict_load.h"
#include "nif/wordform/src/nif_terms.h"
#include "nif/wordform/src/reaper.h"

#include <climits>
#include <memory>
#include <string>

namespace wordform {
namespace {

// Word-list items read between two questions to the budget.
constexpr unsigned items_per_question = 8;

int32_t low_32_bits(ErlNifUInt64 value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// A call that may drop categories answers once what waits in the reaper is given back, a slice at
// a time: the memory of what it dropped is free when it returns.
class dropping_job : public nif_job {
public:
    bool run(ErlNifEnv* env, job_args& args, work_budget& budget, ERL_NIF_TERM& answer) final
    {
        if (m_outcome == outcome::working) {
            m_outcome = work(env, args, budget);
            if (m_outcome == outcome::working)
                return false;
            let_go();
        }
        if (!reap(budget))
            return false;
        answer = m_outcome == outcome::ok ? enif_make_atom(env, "ok") : enif_make_badarg(env);
        return true;
    }

protected:
    enum class outcome { working, ok, bad };

    // Works on until the budget is spent (working) or the call's outcome is known.
    virtual outcome work(ErlNifEnv* env, job_args& args, work_budget& budget) = 0;
    // Lets go of what the job still holds, once the outcome is known.
    virtual void let_go() {}

private:
    outcome m_outcome = outcome::working;
};

// Only gives back what waits, then answers ok, or badarg.
class reap_job : public dropping_job {
public:
    explicit reap_job(bool ok) : m_ok(ok) {}
    outcome work(ErlNifEnv*, job_args&, work_budget&) override
    {
        return m_ok ? outcome::ok : outcome::bad;
    }

private:
    bool m_ok;
};

// A call that takes a list: the list is found proper first (no element of an improper one is
// applied), its cells walked a few thousand at a time, whatever its length.
class list_job : public dropping_job {
protected:
    // args: [0] the list, [1] where the walk over it stands.
    outcome work(ErlNifEnv* env, job_args& args, work_budget& budget) final
    {
        if (!m_proper) {
            switch (Utils::checkListElements(env, args.term[1], budget, m_cells, cells_per_question,
                                             [](ERL_NIF_TERM) { return true; })) {
            case Utils::ListWalk::more:
                return outcome::working;
            case Utils::ListWalk::bad:
                return outcome::bad;
            case Utils::ListWalk::done:
                break;
            }
            m_proper = true;
            args.count = 1;
        }
        return work_elements(env, args, budget);
    }

    // The elements in order, args[0] the rest of the list; args[1] is the job's.
    virtual outcome work_elements(ErlNifEnv* env, job_args& args, work_budget& budget) = 0;

private:
    static constexpr size_t cells_per_question = 4096;
    bool m_proper = false;
    size_t m_cells = 0;
};

class add_job : public list_job {
public:
    explicit add_job(library_state& lib) : m_registry(lib.registry), m_settings(lib.settings) {}

    // args: [0] the rest of the list, its head the element in progress; [1] the rest of the word
    // list being read.
    outcome work_elements(ErlNifEnv* env, job_args& args, work_budget& budget) override
    {
        for (;;) {
            step_result r = step_result::next;
            switch (m_stage) {
            case stage::element:
                r = start_element(env, args);
                break;
            case stage::load:
                r = load(env, args, budget);
                break;
            case stage::read_words:
                r = read_words(env, args, budget);
                break;
            case stage::build:
                r = build(env, args, budget);
                break;
            }
            if (r == step_result::bad)
                return outcome::bad;
            if (r == step_result::done)
                return outcome::ok;
            if (r == step_result::yield || budget.spent())
                return outcome::working;
        }
    }

    void let_go() override
    {
        m_load.reset();
        m_file.reset();
        m_memory.reset();
        m_build.reset();
    }

private:
    enum class stage { element, load, read_words, build };
    enum class step_result { next, yield, bad, done };

    step_result next_element(ErlNifEnv* env, job_args& args)
    {
        ERL_NIF_TERM head;
        enif_get_list_cell(env, args.term[0], &head, &args.term[0]);
        args.count = 1;
        m_stage = stage::element;
        let_go();
        return step_result::next;
    }

    step_result start_element(ErlNifEnv* env, job_args& args)
    {
        ERL_NIF_TERM element, rest;
        if (!enif_get_list_cell(env, args.term[0], &element, &rest))
            return step_result::done;
        const ERL_NIF_TERM* parts;
        if (!tuple_of(env, element, 3, parts) || !guid_of(env, parts[0], m_guid))
            return step_result::bad;
        char buffer[20];
        std::string priority_name;
        if (short_name(env, parts[1], buffer, sizeof buffer, priority_name))
            return start_dictionary(env, args, parts[2], priority_of(priority_name));
        return start_word_list(env, args, parts[1], parts[2]);
    }

    step_result start_dictionary(ErlNifEnv* env, job_args& args, ERL_NIF_TERM third,
                                 int32_t priority)
    {
        const ERL_NIF_TERM* kind_source;
        if (!tuple_of(env, third, 2, kind_source))
            return step_result::bad;
        char kind[256];
        if (enif_get_atom(env, kind_source[0], kind, sizeof kind, ERL_NIF_LATIN1) <= 0)
            return next_element(env,
                                args);  // a Kind that is not an atom is no Kind this library knows
        m_priority = priority;
        const std::string k = kind;
        if (k == "dict") {
            ErlNifBinary bin;
            if (!enif_inspect_binary(env, kind_source[1], &bin))
                return step_result::bad;
            if (bin.size == 0)
                return next_element(env, args);
            if (bin.size > m_settings.max_dict_bytes)
                return step_result::bad;
            m_memory.reset(new memory_source(bin.data, bin.size));
            m_load.reset(new dict_load(bin.size, m_settings.max_dict_levels));
        } else if (k == "file_dict") {
            std::string path;  // a path longer than PATH_MAX - 1 cannot be opened
            if (!latin1_list(env, kind_source[1], PATH_MAX - 1, path))
                return step_result::bad;
            m_file.reset(new dict_file);
            if (m_file->open(path, m_settings.max_dict_bytes) != dict_file::opened::ok)
                return step_result::bad;
            m_load.reset(new dict_load(m_file->size(), m_settings.max_dict_levels));
        } else {
            return next_element(env, args);
        }
        m_stage = stage::load;
        return step_result::next;
    }

    step_result start_word_list(ErlNifEnv* env, job_args& args, ERL_NIF_TERM second,
                                ERL_NIF_TERM third)
    {
        ErlNifUInt64 threshold;
        const ERL_NIF_TERM* any_words;
        if (!enif_get_uint64(env, second, &threshold) || !tuple_of(env, third, 2, any_words) ||
            !enif_is_list(env, any_words[1]))
            return step_result::bad;
        m_priority = low_32_bits(threshold);
        m_build.reset(new dict_build(m_priority, m_settings.max_build_bytes));
        args.term[1] = any_words[1];
        args.count = 2;
        m_stage = stage::read_words;
        return step_result::next;
    }

    // A binary's bytes may have moved since the last slice: they are looked up again.
    bool repoint_binary(ErlNifEnv* env, const job_args& args)
    {
        ERL_NIF_TERM element, rest;
        const ERL_NIF_TERM *parts, *kind_source;
        ErlNifBinary bin;
        if (!enif_get_list_cell(env, args.term[0], &element, &rest) ||
            !tuple_of(env, element, 3, parts) || !tuple_of(env, parts[2], 2, kind_source) ||
            !enif_inspect_binary(env, kind_source[1], &bin))
            return false;
        m_memory->repoint(bin.data, bin.size);
        return true;
    }

    step_result load(ErlNifEnv* env, job_args& args, work_budget& budget)
    {
        if (m_memory && !repoint_binary(env, args))
            return step_result::bad;
        byte_source& source = m_memory ? static_cast<byte_source&>(*m_memory) : *m_file;
        // A loaded dictionary's record keeps a zero GUID: the registry key is its identity.
        return register_when_done(env, args, *m_load, m_load->step(source, budget), guid_t());
    }

    step_result read_words(ErlNifEnv* env, job_args& args, work_budget& budget)
    {
        ERL_NIF_TERM item;
        std::string word;
        for (unsigned n = 1; enif_get_list_cell(env, args.term[1], &item, &args.term[1]); ++n) {
            const ERL_NIF_TERM* pair;
            ErlNifUInt64 weight;
            if (!tuple_of(env, item, 2, pair) ||
                !latin1_list(env, pair[0], m_settings.max_word_bytes, word) ||
                !enif_get_uint64(env, pair[1], &weight))
                return step_result::bad;
            m_build->add(word.data(), word.size(), low_32_bits(weight));
            if (n % items_per_question == 0 && budget.spent())
                return step_result::yield;
        }
        if (!enif_is_empty_list(env, args.term[1]))
            return step_result::bad;  // an improper word list
        args.count = 1;
        if (m_build->empty()) {
            m_registry->remove(m_guid);
            return next_element(env, args);
        }
        m_stage = stage::build;
        return step_result::next;
    }

    step_result build(ErlNifEnv* env, job_args& args, work_budget& budget)
    {
        return register_when_done(env, args, *m_build, m_build->step(budget), m_guid);
    }

    // The element's dictionary replaces the GUID's category in one step once it is loaded or built.
    template <class Job>
    step_result register_when_done(ErlNifEnv* env, job_args& args, Job& job, job_state state,
                                   const guid_t& record_guid)
    {
        if (state == job_state::running)
            return step_result::yield;
        if (state == job_state::refused)
            return step_result::bad;
        auto record = std::make_shared<PortCategory>();
        record->guid = record_guid;
        record->priority = m_priority;
        record->dict = job.take();
        m_registry->replace(m_guid, std::move(record));
        return next_element(env, args);
    }

    std::shared_ptr<category_registry> m_registry;
    const wordform_settings m_settings;
    stage m_stage = stage::element;
    guid_t m_guid;
    int32_t m_priority = 0;
    std::unique_ptr<memory_source> m_memory;
    std::unique_ptr<dict_file> m_file;
    std::unique_ptr<dict_load> m_load;
    std::unique_ptr<dict_build> m_build;
};

class del_job : public list_job {
public:
    explicit del_job(library_state& lib) : m_registry(lib.registry) {}

    // args: [0] the rest of the list.
    outcome work_elements(ErlNifEnv* env, job_args& args, work_budget& budget) override
    {
        ERL_NIF_TERM element;
        for (unsigned n = 1; enif_get_list_cell(env, args.term[0], &element, &args.term[0]); ++n) {
            guid_t guid;
            if (!guid_of(env, element, guid))
                return outcome::bad;
            m_registry->remove(guid);
            if (n % items_per_question == 0 && budget.spent())
                return outcome::working;
        }
        return outcome::ok;
    }

private:
    std::shared_ptr<category_registry> m_registry;
};

template <class Job>
ERL_NIF_TERM start_list_job(ErlNifEnv* env, const char* name, library_state& lib, ERL_NIF_TERM list)
{
    if (!enif_is_list(env, list))
        return start_job(env, lib, name, std::unique_ptr<nif_job>(new reap_job(false)), job_args());
    job_args args;
    args.term[0] = list;
    args.term[1] = list;
    args.count = 2;
    return start_job(env, lib, name, std::unique_ptr<nif_job>(new Job(lib)), args);
}

}  // namespace

ERL_NIF_TERM add_categories(ErlNifEnv* env, const char* name, library_state& lib, ERL_NIF_TERM list)
{
    return start_list_job<add_job>(env, name, lib, list);
}

ERL_NIF_TERM del_categories(ErlNifEnv* env, const char* name, library_state& lib, ERL_NIF_TERM list)
{
    return start_list_job<del_job>(env, name, lib, list);
}

ERL_NIF_TERM clear_categories(ErlNifEnv* env, const char* name, library_state& lib)
{
    lib.registry->clear();
    return start_job(env, lib, name, std::unique_ptr<nif_job>(new reap_job(true)), job_args());
}

}  // namespace wordform
