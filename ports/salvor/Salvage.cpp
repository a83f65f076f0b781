#include "ports/salvor/Salvage.h"

#include "ports/salvor/GzipHeader.h"
#include "ports/salvor/RawInflater.h"

#include "Common/memory/PageAdvice.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <zlib.h>

namespace salvor {
namespace {

constexpr std::size_t kStepOutput = 65536;      // output room of one inflate call
constexpr std::size_t kTrailer = 8;             // CRC32 and ISIZE after each member
constexpr std::size_t kMinTailProbe = 1024;     // see Salvager::retryTakesHold
constexpr std::size_t kRetryOverhead = 16;      // reset and history copy of one retry
constexpr std::size_t kMaxDeflateRatio = 1032;  // most output one input byte can give

std::size_t saturatingBudget(std::size_t bodySize, const SalvageLimits& limits)
{
    const std::size_t max = std::numeric_limits<std::size_t>::max();
    if (limits.retryFactor != 0 && bodySize > (max - limits.retryBase) / limits.retryFactor) {
        return max;
    }
    return bodySize * limits.retryFactor + limits.retryBase;
}

// A large result is written once from start to end; faulting it in 4 KiB pages costs more
// than inflating it, so the kernel is asked for huge pages.
void adviseHugePages(void* start, std::size_t size)
{
    constexpr std::size_t kWorthIt = std::size_t(4) << 20;
    if (size >= kWorthIt) {
        Utils::Memory::preferHugePages(start, size);
    }
}

bool allZero(const unsigned char* p, std::size_t n)
{
    return std::all_of(p, p + n, [](unsigned char c) { return c == 0; });
}

// Where the decoding goes next.
struct Next {
    enum Kind { Decode, StreamEnd, Damage, Done } kind;
    std::size_t pos;
};

// Gathers into a vector, reserved once from the body's own size hint.
class VectorSink : public OutputSink {
public:
    VectorSink(const std::vector<char>& body, std::size_t maxOutput)
    {
        m_result.reserve(expectedOutput(body, maxOutput));
        adviseHugePages(m_result.data(), m_result.capacity());
    }
    void append(const char* bytes, std::size_t n) override
    {
        m_result.insert(m_result.end(), bytes, bytes + n);
    }
    std::size_t size() const override { return m_result.size(); }
    const char* tail(std::size_t want, std::size_t& got) override
    {
        got = std::min(want, m_result.size());
        return m_result.data() + m_result.size() - got;
    }
    std::vector<char> take() { return std::move(m_result); }

private:
    std::vector<char> m_result;
};

class Salvager {
public:
    Salvager(const std::vector<char>& body, const SalvageLimits& limits, OutputSink& sink)
        : m_data(reinterpret_cast<const unsigned char*>(body.data())), m_size(body.size()),
          m_limits(limits), m_budget(saturatingBudget(body.size(), limits)), m_step(kStepOutput),
          m_sink(sink)
    {
    }

    void run()
    {
        Next next = startMember(0);
        while (next.kind != Next::Done) {
            switch (next.kind) {
            case Next::Decode:
                next = decode();
                break;
            case Next::StreamEnd:
                next = afterStream(next.pos);
                break;
            case Next::Damage:
                next = walk(next.pos);
                break;
            case Next::Done:
                break;
            }
        }
    }

    const SalvageReport& report() const { return m_report; }

private:
    Next startMember(std::size_t headerPos)
    {
        const std::size_t pos =
            headerPos + gzipHeaderLength(m_data + headerPos, m_size - headerPos);
        ++m_report.members;
        startStream(pos, false);
        return {Next::Decode, pos};
    }

    void startStream(std::size_t pos, bool withHistory)
    {
        std::size_t dictLen = 0;
        const char* dict = withHistory ? m_sink.tail(kHistory, dictLen) : nullptr;
        m_inflater.restart(m_data + pos, m_size - pos, reinterpret_cast<const unsigned char*>(dict),
                           dictLen);
        m_streamStart = pos;
    }

    std::size_t position() const { return m_streamStart + m_inflater.consumed(); }

    // Runs a stream that is known to be good; whatever it produced, even in the call that
    // met the damage, is real data.
    Next decode()
    {
        for (;;) {
            std::size_t produced = 0;
            const int rc = m_inflater.step(stepBuffer(), m_step.size(), produced);
            append(produced);
            if (rc == Z_OK) {
                continue;
            }
            if (rc == Z_STREAM_END) {
                return {Next::StreamEnd, position()};
            }
            if (rc == Z_BUF_ERROR) {
                return {Next::Done, m_size};  // input used up: a truncated body
            }
            return {Next::Damage, position()};
        }
    }

    // After a stream's end come its trailer and perhaps the next member.
    Next afterStream(std::size_t streamEnd)
    {
        const std::size_t pos = streamEnd + std::min(kTrailer, m_size - streamEnd);
        if (startsWithGzipMagic(m_data + pos, m_size - pos)) {
            return startMember(pos);
        }
        if (pos == m_size) {
            return {Next::Done, pos};
        }
        return walk(pos);
    }

    // Tries one position after another until a retry takes hold, the body ends or the
    // budget is spent.
    Next walk(std::size_t from)
    {
        for (std::size_t pos = std::max(from, m_walkFloor); pos < m_size; ++pos) {
            if (m_report.retryWork >= m_budget) {
                m_report.budgetSpent = true;
                return {Next::Done, pos};
            }
            m_walkFloor = pos + 1;
            const Next next = retry(pos);
            if (next.kind != Next::Done) {
                return next;
            }
        }
        return {Next::Done, m_size};
    }

    Next retry(std::size_t pos)
    {
        startStream(pos, m_limits.retryHistory);
        std::size_t produced = 0;
        const int rc = m_inflater.step(stepBuffer(), m_step.size(), produced);
        const std::size_t consumed = m_inflater.consumed();
        if (!retryTakesHold(rc, produced, consumed)) {
            ++m_report.retries;
            m_report.retryWork += consumed + kRetryOverhead;
            return {Next::Done, pos};
        }
        ++m_report.resyncs;
        append(produced);
        if (rc == Z_STREAM_END) {
            return {Next::StreamEnd, position()};
        }
        return {Next::Decode, position()};
    }

    // Random bytes decode for a few dozen symbols before deflate notices, so a retry is
    // taken up only on evidence that it found real deflate data: a full output buffer
    // without error, a stream end that a trailer and the body's end or next member
    // follow, or at least kMinTailProbe bytes decoded cleanly up to the body's end.
    bool retryTakesHold(int rc, std::size_t produced, std::size_t consumed) const
    {
        if (rc == Z_STREAM_END) {
            return plausibleMemberEnd(m_streamStart + consumed);
        }
        if (rc != Z_OK) {
            return false;
        }
        return produced == m_step.size() || consumed >= kMinTailProbe;
    }

    bool plausibleMemberEnd(std::size_t streamEnd) const
    {
        const std::size_t rest = m_size - streamEnd;
        if (rest <= kTrailer) {
            return true;
        }
        const unsigned char* after = m_data + streamEnd + kTrailer;
        const std::size_t afterLen = rest - kTrailer;
        if (after[0] == 0x1f && (afterLen == 1 || after[1] == 0x8b)) {
            return true;
        }
        return allZero(after, afterLen);  // zero padding after the last member
    }

    unsigned char* stepBuffer() { return reinterpret_cast<unsigned char*>(m_step.data()); }

    void append(std::size_t produced)
    {
        if (produced > m_limits.maxOutput - m_sink.size()) {
            throw OutputTooLarge(m_limits.maxOutput);
        }
        if (produced > 0) {
            m_sink.append(m_step.data(), produced);
        }
    }

    const unsigned char* m_data;
    std::size_t m_size;
    const SalvageLimits& m_limits;
    std::size_t m_budget;
    std::vector<char> m_step;
    OutputSink& m_sink;
    RawInflater m_inflater;
    std::size_t m_streamStart = 0;
    std::size_t m_walkFloor = 0;
    SalvageReport m_report;
};

}  // namespace

OutputTooLarge::OutputTooLarge(std::size_t limit)
    : std::length_error("inflated data exceeds " + std::to_string(limit) + " bytes"), m_limit(limit)
{
}

std::size_t expectedOutput(const std::vector<char>& body, std::size_t maxOutput)
{
    const std::size_t size = body.size();
    if (size < 18) {
        return 0;
    }
    const auto* isize = reinterpret_cast<const unsigned char*>(body.data()) + size - 4;
    const std::size_t hint =
        isize[0] | (isize[1] << 8) | (isize[2] << 16) | (std::size_t(isize[3]) << 24);
    return std::min({hint, maxOutput, size * kMaxDeflateRatio});
}

void salvageInto(const std::vector<char>& body, const SalvageLimits& limits, OutputSink& sink,
                 SalvageReport* report)
{
    Salvager salvager(body, limits, sink);
    salvager.run();
    if (report != nullptr) {
        *report = salvager.report();
    }
}

std::vector<char> salvageInflate(const std::vector<char>& body, const SalvageLimits& limits,
                                 SalvageReport* report)
{
    VectorSink sink(body, limits.maxOutput);
    salvageInto(body, limits, sink, report);
    return sink.take();
}

}  // namespace salvor
