/*
 * Answers an inflate result as a list term whose bytes are produced piece by piece from the
 * result's chunks, so the encoded list, twice the result's size, is never held whole. addparam
 * chooses between an ordinary empty list and a ByteListTerm tail. That tail keeps a shared
 * reference to the output, and with it the output's room, until the term is dropped.
 */
#include "ports/salvor/InflatedBytes.h"

#include <boost/make_shared.hpp>

#include "Common/memory/ByteBuffers.h"

#include <algorithm>
#include <vector>

namespace salvor {
namespace {

constexpr unsigned char kListTag = 108;         // LIST_EXT
constexpr unsigned char kSmallIntegerTag = 97;  // SMALL_INTEGER_EXT
constexpr unsigned char kNilTag = 106;          // NIL_EXT
constexpr std::size_t kListHead = 5;
constexpr std::size_t kPieceBytes = std::size_t(256) << 10;

// LIST_EXT of the result's bytes, each a SMALL_INTEGER_EXT, then NIL_EXT.
class ByteListTerm : public ITermTail {
public:
    explicit ByteListTerm(std::shared_ptr<const ChunkedOutput> output) : m_output(std::move(output))
    {
    }

    // A tag and a four-byte count, two bytes per element, then one NIL byte: a 3-byte result takes
    // 5 + 6 + 1 = 12 bytes.
    std::size_t size() const override { return kListHead + 2 * m_output->size() + 1; }

    bool write(const Piece& piece) const override
    {
        const std::size_t count = m_output->size();
        // A kept buffer: a fresh one of this size would be mapped and faulted in per reply.
        std::vector<unsigned char> buffer = Utils::ByteBuffers::take(kPieceBytes);
        buffer.resize(kPieceBytes);
        // The element count is written big-endian after the tag.
        const unsigned char head[kListHead] = {kListTag, static_cast<unsigned char>(count >> 24),
                                               static_cast<unsigned char>(count >> 16),
                                               static_cast<unsigned char>(count >> 8),
                                               static_cast<unsigned char>(count)};
        std::copy(head, head + kListHead, buffer.begin());
        std::size_t fill = kListHead;
        bool ok = true;
        m_output->forEachStretch([&](const char* bytes, std::size_t n) {
            while (ok && n > 0) {
                const std::size_t take = std::min(n, (kPieceBytes - fill) / 2);
                unsigned char* out = buffer.data() + fill;
                for (std::size_t i = 0; i < take; ++i) {
                    out[2 * i] = kSmallIntegerTag;
                    out[2 * i + 1] = static_cast<unsigned char>(bytes[i]);
                }
                fill += 2 * take;
                bytes += take;
                n -= take;
                // The first piece starts at the odd fill of 5 and grows by even steps, so it
                // flushes with one byte unused. Later pieces start at 0 and are filled exactly.
                if (kPieceBytes - fill < 2) {
                    ok = piece(buffer.data(), fill);
                    fill = 0;
                }
            }
        });
        buffer[fill++] = kNilTag;  // a flush above always leaves room for it
        // Once a piece callback answers false, no further pieces are written, including this last
        // one.
        ok = ok && piece(buffer.data(), fill);
        Utils::ByteBuffers::give(std::move(buffer));
        return ok;
    }

private:
    std::shared_ptr<const ChunkedOutput> m_output;
};

}  // namespace

void addparam(CIPCParams& out, const InflatedBytes& bytes)
{
    if (!bytes.output || bytes.output->size() == 0) {
        ::addparam(out, std::vector<char>());
        return;
    }
    out.addTail(boost::make_shared<ByteListTerm>(bytes.output));
}

}  // namespace salvor
