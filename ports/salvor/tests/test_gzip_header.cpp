/*
 * Checks gzipHeaderLength on header shapes, both whole and cut short, and checks that
 * skip_gzip_header moves a z_stream's input past the header. Each expected length counts only the
 * bytes actually present.
 */
#include "ports/salvor/GzipHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes header(unsigned char flags, const Bytes& rest)
{
    const unsigned char fixed[] = {0x1f, 0x8b, 0x08, flags, 0, 0, 0, 0, 0, 3};
    Bytes h(rest);
    h.insert(h.begin(), fixed, fixed + sizeof(fixed));
    return h;
}

// XLEN is written little-endian, then come present filler bytes, which may be fewer or more than
// xlen.
Bytes extraField(std::size_t xlen, std::size_t present)
{
    Bytes f{static_cast<unsigned char>(xlen & 0xff), static_cast<unsigned char>(xlen >> 8)};
    f.resize(2 + present, 'x');
    return f;
}

struct HeaderCase {
    const char* name;
    Bytes bytes;
    std::size_t expected;
};

class GzipHeaderLength : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(GzipHeaderLength, StopsAtHeaderEndWithinTheBytes)
{
    const HeaderCase& c = GetParam();
    EXPECT_EQ(c.expected, salvor::gzipHeaderLength(c.bytes.data(), c.bytes.size()));
}

// Flag bits 0x04, 0x08, 0x10 and 0x02 select extra, name, comment and header CRC. In AllFields the
// extra with XLEN 1 (3 bytes), the name (2), the comment (2) and the CRC (2) give 19. A field cut
// short ends the header at the end of the bytes, as with the half XLEN giving 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, GzipHeaderLength,
    ::testing::Values(
        HeaderCase{"Empty", {}, 0}, HeaderCase{"ThreeBytesTakeFlagsAsZero", {0x1f, 0x8b, 0x08}, 3},
        HeaderCase{"FixedOnly", header(0, {'d', 'a', 't', 'a'}), 10},
        HeaderCase{"ExtraOf300", header(0x04, extraField(300, 310)), 10 + 2 + 300},
        HeaderCase{"ExtraLengthHalfPresent", header(0x04, {0x2c}), 11},
        HeaderCase{"ExtraLongerThanBytes", header(0x04, extraField(300, 100)), 10 + 2 + 100},
        HeaderCase{"NameAndComment", header(0x18, {'n', 0, 'c', 'c', 0, 'd'}), 10 + 2 + 3},
        HeaderCase{"NameWithoutEnd", header(0x08, {'n', 'n'}), 12},
        HeaderCase{"HeaderCrc", header(0x02, {0xaa, 0xbb, 'd'}), 12},
        HeaderCase{"HeaderCrcCutShort", header(0x02, {0xaa}), 11},
        HeaderCase{"AllFields", header(0x1e, {1, 0, 'e', 'n', 0, 'c', 0, 0xaa, 0xbb, 'd'}), 19}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST(SkipGzipHeader, MovesStreamInputPastHeader)
{
    Bytes body = header(0x08, {'f', '.', 't', 'x', 't', 0, 0x55});
    z_stream strm;
    std::memset(&strm, 0, sizeof(strm));
    strm.next_in = body.data();
    strm.avail_in = static_cast<uInt>(body.size());
    skip_gzip_header(&strm);
    // The 10 fixed bytes plus f.txt and its zero leave only the last byte as input.
    EXPECT_EQ(body.data() + 16, strm.next_in);
    EXPECT_EQ(1u, strm.avail_in);
}

TEST(SkipGzipHeader, HeaderLongerThanInputLeavesNoInput)
{
    Bytes body = header(0x04, extraField(300, 5));
    z_stream strm;
    std::memset(&strm, 0, sizeof(strm));
    strm.next_in = body.data();
    strm.avail_in = static_cast<uInt>(body.size());
    skip_gzip_header(&strm);
    EXPECT_EQ(0u, strm.avail_in);
    EXPECT_EQ(body.data() + body.size(), strm.next_in);
}

}  // namespace
