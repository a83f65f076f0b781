// Lists nobody uses any more, given back in steps. Freeing the levels of a large list (munmap of
// a gigabyte of touched pages) takes far longer than a scheduler may be held, so a dropped list
// that is not cheap to free waits here, and the NIF calls that drop lists give it back a slice
// at a time before they answer (other calls help with a short slice when something waits).
#pragma once

#include "nif/bloomset/src/bloom_list.h"

#include <deque>
#include <memory>
#include <mutex>

namespace bloomset {

class reaper {
public:
    static reaper& instance();

    // The list is freed at once when that is cheap, else queued.
    void take(fbl_t* list);
    // Gives back queued memory while more() allows (at least one piece); true once nothing is
    // queued. One caller works at a time; the others find it busy and go on.
    template <typename More>
    bool work(More more)
    {
        std::unique_lock<std::mutex> busy(m_work, std::try_to_lock);
        if (!busy.owns_lock())
            return idle();
        for (;;) {
            fbl_t* list = front();
            if (list == nullptr)
                return true;
            if (list->release_some(piece_bytes))
                finish(list);
            if (!more())
                return idle();
        }
    }
    bool idle() const;
    // Frees everything queued in one go (unloading the library).
    void drain();

    // What one piece gives back: a small part of a millisecond of unmapping.
    static constexpr size_t piece_bytes = 64 * 1024;

private:
    fbl_t* front() const;
    void finish(fbl_t* list);

    std::mutex m_work;
    mutable std::mutex m_lock;
    std::deque<std::unique_ptr<fbl_t>> m_lists;
};

// A new empty list whose last owner hands it to the reaper.
std::shared_ptr<fbl_t> new_list();

} // namespace bloomset
