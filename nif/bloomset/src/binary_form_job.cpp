// bdeserialize_nif as a job over binary_form_reader.h. Forms small enough to read in well under
// a millisecond take the one-shot reader of level_form.h directly.
#include "nif/bloomset/src/binary_form_reader.h"
#include "nif/bloomset/src/job_parts.h"
#include "nif/bloomset/src/level_form.h"
#include "nif/bloomset/src/nif_jobs.h"

#include <memory>
#include <utility>
#include <vector>

namespace bloomset {

namespace {

// Forms up to this size are read in one go.
constexpr size_t one_go_bytes = 64 * 1024;

// Keeps its reader and the finished list across steps: step is called again while it returns
// false, and returns true once `answer` is set.
class binary_form_job : public nif_job {
public:
    // The reader enforces the library's limits on hash count and list bytes.
    binary_form_job(registry_ptr registry, std::string name, nif_settings const& settings)
        : m_publisher(std::move(registry), std::move(name)),
          m_reader(settings.max_hash_count, settings.max_list_bytes)
    {
    }

    // terms[0]: the binary form.
    bool step(ErlNifEnv* env, slice const& s, ERL_NIF_TERM* terms, ERL_NIF_TERM& answer) override
    {
        if (!m_read) {
            ErlNifBinary form;
            enif_inspect_binary(env, terms[0], &form);  // again each step: the term may move
            // The leading version byte is skipped; bdeserialize refuses an empty binary, so
            // form.size - 1 cannot wrap.
            switch (m_reader.read(form.data + 1, form.size - 1, [&s] { return s.more(); })) {
            case binary_form_reader::state::more:
                return false;
            case binary_form_reader::state::refused:
                answer = enif_make_badarg(env);
                return true;
            case binary_form_reader::state::done:
                break;
            }
            // The list is taken once; m_read keeps later steps from reading again and go straight
            // to publishing.
            m_list = m_reader.take_list();
            m_read = true;
        }
        // Publishing may itself take several steps; its return value says whether the job is
        // finished.
        return m_publisher.publish(m_list, s, atoms().ok, answer);
    }

private:
    publisher m_publisher;
    binary_form_reader m_reader;
    list_ptr m_list;
    bool m_read = false;
};

}  // namespace

// An empty binary is refused; a form of up to 64 KiB is read and loaded at once, its version byte
// passed along, while a larger one becomes a stepped job.
ERL_NIF_TERM bdeserialize(ErlNifEnv* env, library_ptr const& library, std::string name,
                          ERL_NIF_TERM binary)
{
    nif_settings const& settings = library->settings;
    ErlNifBinary form;
    enif_inspect_binary(env, binary, &form);
    if (form.size == 0)
        return enif_make_badarg(env);
    if (form.size <= one_go_bytes) {
        list_ptr list = new_list();
        std::vector<level_t> levels;
        if (!read_binary_form(form.data, form.size, levels) ||
            !load_binary_levels(levels, settings.max_hash_count, *list, settings.max_list_bytes))
            return enif_make_badarg(env);
        // Only a fully loaded list replaces the one registered under `name`.
        library->registry->replace(name, std::move(list));
        return after_reaping(env, library, "bdeserialize_nif", library->atoms.ok);
    }
    // The binary term is handed to the job as its single term, so each step finds it as terms[0].
    return run_job(
        env, library, "bdeserialize_nif",
        std::unique_ptr<nif_job>(new binary_form_job(library->registry, std::move(name), settings)),
        &binary, 1);
}

}  // namespace bloomset
