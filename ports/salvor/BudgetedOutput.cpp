#include "ports/salvor/BudgetedOutput.h"

#include <algorithm>
#include <cstring>

namespace salvor {
namespace {

constexpr std::size_t kMapFrom = std::size_t(256) << 10;  // blocks this large are mapped
constexpr std::size_t kHugePagesFrom = std::size_t(4) << 20;
constexpr std::size_t kMinChunk = std::size_t(64) << 10;
constexpr std::size_t kMaxChunk = std::size_t(32) << 20;

}  // namespace

OutputBlock::OutputBlock(std::size_t capacity) : m_capacity(capacity)
{
    if (capacity < kMapFrom) {
        m_heap.reset(new char[capacity]);
        m_data = m_heap.get();
        return;
    }
    m_mapped = Utils::Memory::AnonymousBlock(capacity);  // std::bad_alloc when refused
    // Output is written once from start to end: faulting it in 4 KiB pages costs more than
    // inflating it. Only advice.
    if (capacity >= kHugePagesFrom) {
        m_mapped.preferHugePages();
    }
    m_data = m_mapped.as<char>();
}

ChunkedOutput::ChunkedOutput(OutputBudget& budget, std::size_t firstChunk)
    : m_budget(budget), m_nextChunk(std::max<std::size_t>(firstChunk, 1))
{
}

void ChunkedOutput::reserve(std::size_t n)
{
    m_budget.take(n);
    m_charged += n;
}

ChunkedOutput::~ChunkedOutput()
{
    m_chunks.clear();
    m_budget.give(m_charged);
}

void ChunkedOutput::addChunk()
{
    const std::size_t capacity = m_nextChunk;
    if (m_capacity + capacity > m_charged) {
        const std::size_t more = m_capacity + capacity - m_charged;
        if (!m_budget.tryTake(more)) {
            throw BudgetShort();
        }
        m_charged += more;
    }
    m_chunks.push_back(Chunk{OutputBlock(capacity), 0});
    m_capacity += capacity;
    // Chunks grow with the output, so a large one takes few of them and a small one wastes
    // little; the last chunk's unused room is never more than the output before it.
    m_nextChunk = std::clamp(m_capacity, kMinChunk, kMaxChunk);
}

void ChunkedOutput::append(const char* bytes, std::size_t n)
{
    while (n > 0) {
        if (m_chunks.empty() || m_chunks.back().used == m_chunks.back().block.capacity()) {
            addChunk();
        }
        Chunk& last = m_chunks.back();
        const std::size_t take = std::min(n, last.block.capacity() - last.used);
        std::memcpy(last.block.data() + last.used, bytes, take);
        last.used += take;
        m_size += take;
        bytes += take;
        n -= take;
    }
}

const char* ChunkedOutput::tail(std::size_t want, std::size_t& got)
{
    got = std::min(want, m_size);
    if (got == 0) {
        return nullptr;
    }
    const Chunk& last = m_chunks.back();
    if (last.used >= got) {
        return last.block.data() + last.used - got;
    }
    m_joined.resize(got);
    std::size_t missing = got;
    for (auto c = m_chunks.rbegin(); missing > 0; ++c) {
        const std::size_t take = std::min(missing, c->used);
        missing -= take;
        std::memcpy(m_joined.data() + missing, c->block.data() + c->used - take, take);
    }
    return m_joined.data();
}

void CountingOutput::append(const char* bytes, std::size_t n)
{
    m_size += n;
    if (n >= kHistory) {
        m_window.assign(bytes + n - kHistory, bytes + n);
        return;
    }
    if (m_window.size() + n > 2 * kHistory) {
        m_window.erase(m_window.begin(), m_window.end() - (kHistory - n));
    }
    m_window.insert(m_window.end(), bytes, bytes + n);
}

const char* CountingOutput::tail(std::size_t want, std::size_t& got)
{
    got = std::min(want, m_window.size());
    return got == 0 ? nullptr : m_window.data() + m_window.size() - got;
}

}  // namespace salvor
