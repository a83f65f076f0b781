#include "nif/wordform/src/reaper.h"

#include "nif/wordform/src/platform/memory_blocks.h"

#include "Common/memory/PageAdvice.h"

#include <algorithm>
#include <new>
#include <string>

namespace wordform {
namespace {

// Below this a buffer is freed as it is: its pages are few, or it is no mapping of its own.
constexpr size_t paged_from = size_t(1) << 20;
// What freeing one level costs beside its pages, in bytes' worth: a free or an unmapping.
constexpr size_t level_cost = 16 * 1024;
// A dictionary this small is freed at once when dropped.
constexpr size_t cheap_bytes = 16 * 1024;
constexpr size_t cheap_levels = 16;

template <class Container>
size_t capacity_bytes(const Container& c)
{
    return c.capacity() * sizeof(typename Container::value_type);
}

// One large buffer after another: the pages of each given back in pieces, then the buffer freed
// (which then costs little).
class paged_release {
public:
    // Gives back the pages of [data, data + size) within `most`; true once all are back.
    bool pages(const void* data, size_t size, size_t& spent, size_t most)
    {
        if (size < paged_from)
            return true;
        while (m_done < size && spent < most)
            spent += release_pages(data, size, m_done, most - spent);
        return m_done >= size;
    }
    // The buffer is freed: the next one begins.
    void next(size_t& spent, size_t cost)
    {
        m_done = 0;
        spent += cost;
    }

private:
    size_t m_done = 0;
};

class dropped_dict : public dropped {
public:
    explicit dropped_dict(dict_t* dict) : m_dict(dict) {}

    bool cheap_to_free() const override
    {
        return m_dict->lvl.size() <= cheap_levels && held_bytes() <= cheap_bytes;
    }
    size_t held_bytes() const override
    {
        size_t bytes = capacity_bytes(m_dict->tresh_hold) + m_dict->ver.capacity();
        for (const dict_bloom_field_t& level : m_dict->lvl)
            bytes += level.byte_count();
        return bytes;
    }

    // The levels from the last, then the thresholds, then the version.
    bool release_some(size_t most) override
    {
        size_t spent = 0;
        while (spent < most) {
            if (!m_dict->lvl.empty()) {
                const dict_bloom_field_t& level = m_dict->lvl.back();
                if (!m_release.pages(level.data(), level.byte_count(), spent, most))
                    continue;
                m_dict->lvl.pop_back();
                m_release.next(spent, level_cost);
            } else if (m_dict->tresh_hold.capacity() != 0) {
                if (!m_release.pages(m_dict->tresh_hold.data(), capacity_bytes(m_dict->tresh_hold),
                                     spent, most))
                    continue;
                std::vector<int32_t>().swap(m_dict->tresh_hold);
                m_release.next(spent, level_cost);
            } else {
                if (!m_release.pages(m_dict->ver.data(), m_dict->ver.capacity(), spent, most))
                    continue;
                return true;
            }
        }
        return false;
    }

private:
    std::unique_ptr<dict_t> m_dict;
    paged_release m_release;
};

class dropped_bytes : public dropped {
public:
    explicit dropped_bytes(std::vector<unsigned char>&& bytes) : m_bytes(std::move(bytes)) {}

    bool cheap_to_free() const override { return m_bytes.capacity() < paged_from; }
    size_t held_bytes() const override { return m_bytes.capacity(); }
    bool release_some(size_t most) override
    {
        size_t spent = 0;
        return m_release.pages(m_bytes.data(), m_bytes.capacity(), spent, most);
    }

private:
    std::vector<unsigned char> m_bytes;
    paged_release m_release;
};

class dropped_blocks : public dropped {
public:
    explicit dropped_blocks(std::vector<std::pair<uint8_t*, size_t>>&& blocks)
        : m_blocks(std::move(blocks))
    {
    }
    ~dropped_blocks() override
    {
        for (const auto& block : m_blocks)
            release_block(block.first, block.second);
    }

    bool cheap_to_free() const override { return m_blocks.size() <= 1; }
    size_t held_bytes() const override
    {
        size_t bytes = 0;
        for (const auto& block : m_blocks)
            bytes += block.second;
        return bytes;
    }
    bool release_some(size_t most) override
    {
        size_t spent = 0;
        while (!m_blocks.empty() && spent < most) {
            const std::pair<uint8_t*, size_t> block = m_blocks.back();
            if (!m_release.pages(block.first, block.second, spent, most))
                continue;
            release_block(block.first, block.second);
            m_blocks.pop_back();
            m_release.next(spent, level_cost);
        }
        return m_blocks.empty();
    }

private:
    std::vector<std::pair<uint8_t*, size_t>> m_blocks;
    paged_release m_release;
};

}  // namespace

void queue(dropped* item) noexcept
{
    reaper::instance().take(item, item == nullptr ? 0 : item->held_bytes());
}

std::shared_ptr<dict_t> new_dict()
{
    return std::shared_ptr<dict_t>(new dict_t, [](dict_t* dict) {
        dropped_dict* item = new (std::nothrow) dropped_dict(dict);
        if (item == nullptr)
            delete dict;  // no memory to queue it: freed at once
        queue(item);
    });
}

void give_back(std::vector<dict_bloom_field_t>&& levels) noexcept
{
    if (levels.empty())
        return;
    dict_t* dict = new (std::nothrow) dict_t;
    if (dict == nullptr)
        return;  // freed here, with the caller's vector
    dict->lvl.swap(levels);
    dropped_dict* item = new (std::nothrow) dropped_dict(dict);
    if (item == nullptr)
        delete dict;
    queue(item);
}

void give_back(std::vector<unsigned char>&& bytes) noexcept
{
    if (bytes.capacity() == 0)
        return;
    // Without memory for the item the bytes stay the caller's, freed with its vector.
    queue(new (std::nothrow) dropped_bytes(std::move(bytes)));
}

void give_back(std::vector<std::pair<uint8_t*, size_t>>&& blocks) noexcept
{
    if (blocks.empty())
        return;
    dropped_blocks* item = new (std::nothrow) dropped_blocks(std::move(blocks));
    if (item == nullptr)
        for (const auto& block : blocks)  // not moved: freed here
            release_block(block.first, block.second);
    queue(item);
}

bool reap(work_budget& budget)
{
    return reaper::instance().work([&budget] { return !budget.spent(); });
}

bool dropped_within(uint64_t bound, work_budget& budget)
{
    reaper& r = reaper::instance();
    if (r.queuedBytes() <= bound)
        return true;
    r.work([&] { return r.queuedBytes() > bound && !budget.spent(); });
    return r.queuedBytes() <= bound;
}

size_t release_pages(const void* data, size_t size, size_t& done, size_t most)
{
    const uintptr_t page = Utils::Memory::pageSize();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t from = begin + done;
    uintptr_t to = begin + std::min(size, done + most);
    if (to < begin + size) {
        to = to / page * page;
        if (to <= from)
            to = std::min<uintptr_t>(begin + size, (from / page + 1) * page);
    }
    Utils::Memory::releasePages(reinterpret_cast<void*>(from), to - from);
    done = to - begin;
    return to - from;
}

}  // namespace wordform
