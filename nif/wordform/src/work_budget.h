// How much work one slice of a long job may do before it gives its scheduler back. Jobs ask
// spent() between small pieces of work and stop, keeping their place, once it answers true.
#pragma once

#include "Common/NifBudget.h"

#include <cstddef>
#include <cstdint>

namespace wordform {

// Where a job cut into slices stands after a slice.
enum class job_state { running, done, refused };

// The shared budget of NIF jobs (Common/NifBudget.h): timed for the calls, every(n) for tests,
// unlimited for work done whole.
using work_budget = Utils::NifBudget;

// Counts the small pieces of work of a job and asks its budget once `per_question` of them are
// done, so that the question (a clock read) costs little beside the work.
class work_meter {
public:
    explicit work_meter(size_t per_question) : m_per_question(per_question == 0 ? 1 : per_question)
    {
    }

    // The budget of the slice running now.
    void use(work_budget& budget) { m_budget = &budget; }
    void add(size_t units) { m_since_question += units; }
    // Asks the budget when enough work was done since the last question.
    bool spent()
    {
        if (m_since_question < m_per_question)
            return false;
        m_asked += m_since_question;
        m_since_question = 0;
        return m_budget != nullptr && m_budget->spent();
    }
    // True when `units` more work would still not bring the next question due: work sure to fit
    // may then run whole, without asking between its pieces, and is counted all the same.
    bool fits(size_t units) const
    {
        return m_since_question < m_per_question && units < m_per_question - m_since_question;
    }
    // All work counted, for tests.
    uint64_t total() const { return m_asked + m_since_question; }

private:
    const size_t m_per_question;
    work_budget* m_budget = nullptr;
    size_t m_since_question = 0;
    uint64_t m_asked = 0;  // work counted before the last question
};

}  // namespace wordform
