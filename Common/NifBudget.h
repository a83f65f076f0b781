// How much work one slice of a NIF job (NifJob.h) may do before it gives its scheduler back.
// A job asks between small pieces of work and stops, keeping its place, once the budget is
// spent. Timed budgets serve the calls; the counted one lets tests cut a job at every place it
// can stop, and the unlimited one runs a job to its end in one go.
#pragma once

#include <chrono>

namespace Utils {

class NifBudget {
public:
    using clock = std::chrono::steady_clock;

    // Never spent.
    static NifBudget unlimited() { return NifBudget(kind::unlimited, clock::duration::zero(), 0); }
    // Spent once `slice` has passed since the budget was made.
    static NifBudget timed(clock::duration slice) { return NifBudget(kind::timed, slice, 0); }
    // The same with the clock started at the first question: for calls that mostly end before
    // any (a query of a small list), so they never read the clock.
    static NifBudget timedFromFirstQuestion(clock::duration slice)
    {
        return NifBudget(kind::timed_from_first, slice, 0);
    }
    // Spent at every n-th question.
    static NifBudget every(unsigned n)
    {
        return NifBudget(kind::counted, clock::duration::zero(), n);
    }

    // Asking counts as a question, whether the budget is const or not: a job passes it on to
    // the parts of its work as it is.
    bool spent() const
    {
        switch (m_kind) {
        case kind::timed_from_first:
            m_kind = kind::timed;
            m_start = clock::now();
            return false;
        case kind::timed:
            return clock::now() - m_start >= m_slice;
        case kind::counted:
            return ++m_asked % m_every == 0;
        default:
            return false;
        }
    }
    bool more() const { return !spent(); }

    // The share of the runtime's 1 ms timeslice used so far, 1 to 100; 1 for a budget that is
    // not timed.
    int percent_used() const
    {
        if (m_kind != kind::timed)
            return 1;
        const auto used =
            std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - m_start).count();
        return used >= 1000 ? 100 : static_cast<int>(used / 10) + 1;
    }

private:
    enum class kind { unlimited, timed, timed_from_first, counted };

    NifBudget(kind k, clock::duration slice, unsigned every)
        : m_kind(k), m_slice(slice), m_every(every == 0 ? 1 : every)
    {
        if (k == kind::timed)
            m_start = clock::now();
    }

    mutable kind m_kind;
    mutable clock::time_point m_start{};
    clock::duration m_slice;
    unsigned m_every;
    mutable unsigned m_asked = 0;
};

}  // namespace Utils
