// Terms read where their bytes stand (views) and written into memory that is not the buffer's
// own (outside stores), the two ends of a request's road without copies.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "Common/codec/ipcparams.h"
#include "Common/tests/codec_test_util.h"

namespace {

// An outside store over a block of its own that moves whenever it grows, as a driver binary
// may; it can be told to run out of memory.
class MovingStore : public ITermStore {
public:
    unsigned char* bytes() override { return m_block.data(); }
    size_t capacity() const override { return m_block.size(); }
    void reserve(size_t capacity, size_t used) override
    {
        if (capacity > m_limit)
            throw std::bad_alloc();
        std::vector<unsigned char> moved(capacity, 0xEE);
        if (used != 0)
            std::memcpy(moved.data(), m_block.data(), used);
        m_block.swap(moved);
        ++m_grown;
    }
    size_t m_limit = size_t(-1);
    int m_grown = 0;

private:
    std::vector<unsigned char> m_block;
};

Bytes storeBytes(MovingStore& store, size_t length)
{
    return Bytes(store.bytes(), store.bytes() + length);
}

TEST(CodecView, ReadsInPlaceAndCopiesShareTheBytes)
{
    Bytes bytes = cat({term::tuple({term::atom("echo"), term::bin("payload")}), term::i4(7)});
    CIPCParams in;
    in.view(bytes.data(), bytes.size());
    EXPECT_TRUE(in.isView());
    EXPECT_TRUE(in.adv.data.empty()) << "nothing copied";

    CIPCParams::Inside call(in);
    ASSERT_TRUE(call.entered());
    call.finish();
    std::string name;
    ASSERT_TRUE(getparam(in, name));
    CIPCParams ahead(in);  // reads on from the same bytes without moving `in`
    binary_buffer payload;
    ASSERT_TRUE(getparam(ahead, payload));
    EXPECT_EQ(textBytes("payload"), payload.byteArray());
    EXPECT_EQ('m', in.gettype());
    ASSERT_TRUE(getparam(in, payload));
    EXPECT_EQ(0, in.gettype()) << "the narrowed range ends with the tuple";
}

TEST(CodecView, SubBuffersOwnTheirBytes)
{
    Bytes bytes = term::tuple({term::i4(1), term::str("ab")});
    CIPCParams sub;
    {
        Bytes copy = bytes;
        CIPCParams in;
        in.view(copy.data(), copy.size());
        ASSERT_TRUE(getparam(in, sub));
        std::fill(copy.begin(), copy.end(), 0);
    }
    int one = 0;
    std::string ab;
    EXPECT_TRUE(getparam(sub, one) && getparam(sub, ab));
    EXPECT_EQ(1, one);
    EXPECT_EQ("ab", ab);
}

TEST(CodecView, WritingIntoAViewCopiesItFirst)
{
    Bytes bytes = term::i4(5);
    CIPCParams p;
    p.view(bytes.data(), bytes.size());
    p.m_bs.set_pos(bytes.size());
    p.add(6);
    EXPECT_FALSE(p.isView());
    EXPECT_EQ(cat({term::i4(5), term::i4(6)}), bytesOf(p));
    EXPECT_EQ(term::i4(5), bytes) << "the viewed bytes are never written";
}

// What readers that go on in later calls take where it stands: the head of a big integer whose
// digits they look at themselves, a stated length checked against the bytes left, raw bytes.
TEST(CodecInPlace, BigHeadersStopAtTheDigits)
{
    struct Case {
        Bytes bytes;
        bool big;
        bool negative;
        uint64_t digits;
        Utils::Serializer::Pos after;
    };
    const Case cases[] = {
        {{E_IPC_SMALL_BIG_EXT, 2, 0, 0x34, 0x12}, true, false, 2, 3},
        {{E_IPC_SMALL_BIG_EXT, 1, 1, 7}, true, true, 1, 3},
        {{E_IPC_LARGE_BIG_EXT, 0x81, 0x02, 0x03, 0x04, 1}, true, true, 0x81020304, 6},
        {{E_IPC_LARGE_BIG_EXT, 0, 0, 1, 0, 0}, true, false, 256, 6},
        {term::i4(5), false, false, 0, 0},
    };
    for (const Case& c : cases) {
        CIPCParams in = reading(c.bytes);
        bool negative = !c.negative;
        uint64_t digits = 0;
        ASSERT_EQ(c.big, in.readBigHeader(negative, digits)) << int(c.bytes[0]);
        EXPECT_EQ(c.after, in.position());
        if (c.big) {
            EXPECT_EQ(c.negative, negative);
            EXPECT_EQ(c.digits, digits);
        }
    }
    CIPCParams cut = reading({E_IPC_LARGE_BIG_EXT, 0, 0, 1});
    bool negative;
    uint64_t digits;
    EXPECT_THROW(cut.readBigHeader(negative, digits), Utils::Serializer::exception);
    EXPECT_EQ(0u, cut.position()) << "a head cut short is not consumed";
}

TEST(CodecInPlace, LengthsAreCheckedAndRawBytesReadWhereTheyStand)
{
    CIPCParams in = reading({1, 2, 3});
    EXPECT_NO_THROW(in.requireBytes(3));
    EXPECT_THROW(in.requireBytes(4), Utils::Serializer::exception);
    EXPECT_EQ(0u, in.position());
    EXPECT_EQ(in.bytes(), in.readRaw(2));
    EXPECT_EQ(2u, in.position());
    EXPECT_THROW(in.readRaw(2), Utils::Serializer::exception);
    EXPECT_EQ(2u, in.position());
    EXPECT_EQ(3, *in.readRaw(1));
}

TEST(CodecStore, BytesGoToTheStoreAndReadBack)
{
    MovingStore store;
    CIPCParams out;
    out.add(1);  // written before the store is attached: moved there
    out.attach(&store);
    std::string large(200000, 'z');
    addparam(out, std::make_pair(atom_string("ok"), binary_buffer()));
    out.addBinary(large.data(), large.size());
    EXPECT_TRUE(out.adv.data.empty());
    EXPECT_GE(store.m_grown, 1);

    CIPCParams plain;
    plain.add(1);
    addparam(plain, std::make_pair(atom_string("ok"), binary_buffer()));
    plain.addBinary(large.data(), large.size());
    const size_t length = out.adv.length();
    EXPECT_EQ(bytesOf(plain), storeBytes(store, length));

    CIPCParams copy(out);  // a copy owns its bytes
    EXPECT_EQ(bytesOf(plain), bytesOf(copy));

    out.reset_pos();
    int one = 0;
    std::pair<atom_string, binary_buffer> pair;
    std::string back;
    EXPECT_TRUE(getparam(out, one) && getparam(out, pair) && getparam(out, back));
    EXPECT_EQ(large, back);
    EXPECT_EQ(length, out.detach());
    EXPECT_EQ(0u, out.adv.length()) << "detached: the bytes stay in the store";
}

TEST(CodecStore, NestedTermsAndRewindsWorkInTheStore)
{
    MovingStore store;
    CIPCParams out;
    out.attach(&store);
    CIPCParams::Nested tuple = out.open(E_IPC_SMALL_TUPLE_EXT);
    for (int i = 0; i < 300; ++i)  // more than 255: closed as a large tuple
        out.add(i);
    CIPCParams::Mark mark = out.mark();
    out.add(std::string(100000, 'q'));
    out.rewind(mark);
    out.close(tuple);

    CIPCParams plain;
    CIPCParams::Nested same = plain.open(E_IPC_SMALL_TUPLE_EXT);
    for (int i = 0; i < 300; ++i)
        plain.add(i);
    plain.close(same);
    EXPECT_EQ(bytesOf(plain), storeBytes(store, out.adv.length()));
    EXPECT_EQ(1u, out.m_item_count);
}

TEST(CodecStore, AStoreOutOfMemoryThrowsAndKeepsWhatWasWritten)
{
    MovingStore store;
    store.m_limit = 4096;
    CIPCParams out;
    out.attach(&store);
    out.add(42);
    EXPECT_THROW(out.addBinary(std::string(10000, 'x').data(), 10000), std::bad_alloc);
    EXPECT_EQ(term::i4(42), storeBytes(store, out.adv.length()));
}

}  // namespace
