// How much work one slice of a long job may do before it gives its scheduler back. Jobs ask
// spent() between small pieces of work and stop, keeping their place, once it answers true.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace wordform {

// Where a job cut into slices stands after a slice.
enum class job_state { running, done, refused };

class work_budget {
public:
    using clock = std::chrono::steady_clock;

    // Never spent: the job runs to its end.
    static work_budget unlimited() { return work_budget(kind::unlimited, clock::duration::zero(), 0); }
    // Spent once `slice` has passed since the budget was made.
    static work_budget timed(clock::duration slice) { return work_budget(kind::timed, slice, 0); }
    // Spent at every n-th question: lets tests cut a job at every place it can stop.
    static work_budget every(unsigned n) { return work_budget(kind::counted, clock::duration::zero(), n); }

    bool spent()
    {
        switch (m_kind) {
        case kind::timed:
            return clock::now() - m_start >= m_slice;
        case kind::counted:
            return ++m_asked % m_every == 0;
        default:
            return false;
        }
    }

    // The share of the slice used so far, 1 to 100.
    int percent_used() const
    {
        if (m_kind != kind::timed || m_slice.count() <= 0)
            return 1;
        const auto used = (clock::now() - m_start) * 100 / m_slice;
        return used < 1 ? 1 : used > 100 ? 100 : static_cast<int>(used);
    }

private:
    enum class kind { unlimited, timed, counted };

    work_budget(kind k, clock::duration slice, unsigned every)
        : m_kind(k), m_start(clock::now()), m_slice(slice), m_every(every == 0 ? 1 : every)
    {
    }

    kind m_kind;
    clock::time_point m_start;
    clock::duration m_slice;
    unsigned m_every;
    unsigned m_asked = 0;
};

// Counts the small pieces of work of a job and asks its budget once `per_question` of them are
// done, so that the question (a clock read) costs little beside the work.
class work_meter {
public:
    explicit work_meter(size_t per_question) : m_per_question(per_question == 0 ? 1 : per_question)
    {
    }

    // The budget of the slice running now.
    void use(work_budget& budget) { m_budget = &budget; }
    void add(size_t units)
    {
        m_since_question += units;
        m_total += units;
    }
    // Asks the budget when enough work was done since the last question.
    bool spent()
    {
        if (m_since_question < m_per_question)
            return false;
        m_since_question = 0;
        return m_budget != nullptr && m_budget->spent();
    }
    // All work counted, for tests.
    uint64_t total() const { return m_total; }

private:
    const size_t m_per_question;
    work_budget* m_budget = nullptr;
    size_t m_since_question = 0;
    uint64_t m_total = 0;
};

}  // namespace wordform
