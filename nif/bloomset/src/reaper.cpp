#include "nif/bloomset/src/reaper.h"

namespace bloomset {

reaper& reaper::instance()
{
    // Never destroyed: lists may be dropped while the library's statics go.
    static reaper* const s_reaper = new reaper;
    return *s_reaper;
}

void reaper::take(fbl_t* list)
{
    std::unique_ptr<fbl_t> owned(list);
    if (!owned || owned->cheap_to_free())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_lists.push_back(std::move(owned));
}

fbl_t* reaper::front() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lists.empty() ? nullptr : m_lists.front().get();
}

void reaper::finish(fbl_t* list)
{
    std::unique_ptr<fbl_t> done;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_lists.empty() && m_lists.front().get() == list) {
        done = std::move(m_lists.front());
        m_lists.pop_front();
    }
}

bool reaper::idle() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lists.empty();
}

void reaper::drain()
{
    work([] { return true; });
}

std::shared_ptr<fbl_t> new_list()
{
    return std::shared_ptr<fbl_t>(new fbl_t, [](fbl_t* list) { reaper::instance().take(list); });
}

} // namespace bloomset
