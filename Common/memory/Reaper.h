// Things nobody uses any more, given back in steps. Freeing something large (unmapping a gigabyte
// of touched pages, or a great many small blocks) takes far longer than a NIF may hold its
// scheduler, so what is not cheap to free waits here, and NIF calls give it back a piece at a time:
// the calls that drop things before they answer, other calls with what is left of their slice, and
// a thread of the library's own where it has one (ReaperThread.h).
//
// T tells whether deleting it at once costs little (`bool cheap_to_free() const`) and gives back
// about `most` bytes' worth of itself (`bool release_some(size_t most)`, true once nothing is
// left: it is then deleted, which must cost little). One reaper per T and library, never
// destroyed: things may be dropped while the library's statics go.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace Utils {

template <class T, size_t PieceBytes>
class Reaper {
public:
    // What one release_some gives back: a small part of a millisecond.
    static constexpr size_t piece_bytes = PieceBytes;

    static Reaper& instance()
    {
        static Reaper* const s_reaper = new Reaper;
        return *s_reaper;
    }

    // Deletes `item` at once when that is cheap, else queues it, counted as the `bytes` it holds.
    // Throws nothing.
    void take(T* item, size_t bytes = 0) noexcept
    {
        std::unique_ptr<T> owned(item);
        if (!owned || owned->cheap_to_free())
            return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            try {
                m_items.push_back(Entry{std::move(owned), bytes});
            } catch (...) {
                // No memory to queue it (deleters call this and may not throw): deleted at once.
                return;
            }
            m_bytes.fetch_add(bytes, std::memory_order_relaxed);
        }
        if (void (*queued)() = m_queued.load(std::memory_order_acquire))
            queued();
    }

    // Gives back queued things while more() allows (at least one piece); true once nothing is
    // queued. One caller works at a time; the others find it busy and go on. A release may drop
    // further things, which queue behind.
    template <typename More>
    bool work(More more)
    {
        std::unique_lock<std::mutex> busy(m_work, std::try_to_lock);
        if (!busy.owns_lock())
            return idle();
        return workWhile(more);
    }

    // Gives back one piece, waiting for the caller working now to end its turn (a thread of the
    // library's own, never a scheduler); true once nothing is queued.
    bool workOnePiece()
    {
        std::lock_guard<std::mutex> busy(m_work);
        return workWhile([] { return false; });
    }

    bool idle() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_items.empty();
    }

    // The bytes of what is queued, as they were counted when it was taken; a thing being given
    // back counts whole until it is done.
    size_t queuedBytes() const { return m_bytes.load(std::memory_order_relaxed); }

    // `queued` is called, without the reaper's locks, each time something is queued (a thread of
    // the library's own is woken so). Throws nothing.
    void onQueued(void (*queued)()) { m_queued.store(queued, std::memory_order_release); }

    // Frees everything queued in one go (unloading the library, tests), in turn after the caller
    // working now.
    void drain()
    {
        std::lock_guard<std::mutex> busy(m_work);
        workWhile([] { return true; });
    }

private:
    struct Entry {
        std::unique_ptr<T> item;
        size_t bytes;
    };

    Reaper() = default;

    // m_work is held.
    template <typename More>
    bool workWhile(More more)
    {
        for (;;) {
            T* item = front();
            if (item == nullptr)
                return true;
            if (item->release_some(piece_bytes))
                finish(item);
            if (!more())
                return idle();
        }
    }

    T* front() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_items.empty() ? nullptr : m_items.front().item.get();
    }

    void finish(T* item)
    {
        std::unique_ptr<T> done;
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_items.empty() && m_items.front().item.get() == item) {
            done = std::move(m_items.front().item);
            m_bytes.fetch_sub(m_items.front().bytes, std::memory_order_relaxed);
            m_items.pop_front();
        }
    }

    std::mutex m_work;
    mutable std::mutex m_lock;
    std::deque<Entry> m_items;
    std::atomic<size_t> m_bytes{0};
    std::atomic<void (*)()> m_queued{nullptr};
};

}  // namespace Utils
