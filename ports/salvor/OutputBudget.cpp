/*
 * Hands out room under one lock. Tickets make waiters in take() get served in arrival order, and
 * tryTake() never jumps them.
 */
#include "ports/salvor/OutputBudget.h"

#include <stdexcept>

namespace salvor {

std::size_t OutputBudget::held() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_held;
}

std::uint64_t OutputBudget::waiting() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nextTicket - m_serving;
}

bool OutputBudget::tryTake(std::size_t n)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_nextTicket != m_serving || !fits(n))
        return false;
    m_held += n;
    return true;
}

void OutputBudget::take(std::size_t n)
{
    // This is checked before a ticket is taken, since such a request could never fit and would
    // block every later one.
    if (n > m_limit)
        throw std::length_error("more output than the whole budget");
    std::unique_lock<std::mutex> lock(m_lock);
    const std::uint64_t ticket = m_nextTicket++;
    m_changed.wait(lock, [&] { return m_serving == ticket && fits(n); });
    m_held += n;
    ++m_serving;
    lock.unlock();
    m_changed.notify_all();  // the next in turn may fit too
}

void OutputBudget::give(std::size_t n)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Clamped, so giving more than is held leaves zero rather than wrapping.
        m_held -= n < m_held ? n : m_held;
    }
    m_changed.notify_all();
}

}  // namespace salvor
