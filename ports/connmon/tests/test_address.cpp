// CAddress: construction from text with its port options, text forms, ordering, byte folds and
// the term form {{A,B,C,D},Port}.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/connmon/Address.h"

namespace {

TEST(Address, ThreeArgumentConstructor)
{
    struct Case {
        const char* text;
        unsigned short port;
        CAddress::PortOption option;
        const char* expected;
    } cases[] = {
        {"10.0.0.1:8080", 80, CAddress::PortFromText, "10.0.0.1:8080"},
        {"10.0.0.1:8080", 80, CAddress::PortFromArgument, "10.0.0.1:80"},
        {"10.0.0.1:0", 80, CAddress::PortFromText, "10.0.0.1:80"},
        {"10.0.0.1", 80, CAddress::PortFromArgument, "10.0.0.1:80"},
        {"", 0, CAddress::PortFromArgument, "0.0.0.0"},
        {"bad", 5, CAddress::PortFromArgument, "0.0.0.0:5"},
        {"10.0.0.1:", 7, CAddress::PortFromText,
         "0.0.0.0:7"},  // a colon without a port reads nothing
        {"300.1.1.1", 1, CAddress::PortFromArgument, "44.1.1.1:1"},  // no range check; 32-bit sum
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAddress(c.text, c.port, c.option).as_str(), c.expected) << c.text;
}

TEST(Address, TextAssignmentSetsWhatTheTextHolds)
{
    CAddress a(0x01020304, 99);
    a = "10.0.0.1";  // keeps the port
    EXPECT_EQ(a.as_str(), "10.0.0.1:99");
    a = "10.0.0.2:7";
    EXPECT_EQ(a.as_str(), "10.0.0.2:7");
    a = std::string("10.0");  // fewer than four numbers: the address stays
    EXPECT_EQ(a.as_str(), "10.0.0.2:7");
    EXPECT_EQ(CAddress("192.168.0.1").GetHostIp(), 0xC0A80001u);
}

TEST(Address, TextFormsAndOrder)
{
    CAddress a(0x0A000001, 0);
    EXPECT_EQ(a.as_str(), "10.0.0.1");
    a.set_port(80);
    EXPECT_EQ(a.as_str(), "10.0.0.1:80");
    EXPECT_EQ(a.ip_str(), "10.0.0.1");
    char buffer[22];
    CAddress(0xFFFFFFFF, 65535).to_str(buffer);
    EXPECT_STREQ(buffer, "255.255.255.255:65535");  // the longest text fits the 22 bytes
    EXPECT_EQ(CAddress("10.0.0.1:80").compare(CAddress("10.0.0.2:1")), -1);
    EXPECT_EQ(CAddress("10.0.0.1:80").compare(CAddress("10.0.0.1:79")), 1);
    EXPECT_EQ(CAddress("10.0.0.1:80").compare(CAddress("10.0.0.1:80")), 0);
    // Indexing gives the address bytes in text order as writable references, so writing [3]
    // changes the last number.
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(a[3], 1);
    a[3] = 9;
    EXPECT_EQ(a.ip_str(), "10.0.0.9");
    EXPECT_EQ(a.GetNetworkIp(), 0x0900000Au);
    EXPECT_EQ(a.GetNetworkPort(), 0x5000);
    // A port already set is kept; only a zero port would take the default.
    a.set_default_port(1);
    EXPECT_EQ(a.port(), 80);
    // The zero address is not valid even with a port.
    EXPECT_FALSE(CAddress(0, 80).IsValid());
    EXPECT_TRUE(CAddress::IsValidIPv4("1.2.3.4"));
    EXPECT_FALSE(CAddress::IsValidIPv4("1.2.3"));
}

TEST(Address, ByteAssignments)
{
    CAddress a(0, 5);
    a = std::vector<unsigned char>{1, 2, 3, 4};
    EXPECT_EQ(a.as_str(), "1.2.3.4:5");
    a = std::vector<char>{9, 1, 2, 3, 4};
    EXPECT_EQ(a.ip_str(), "1.2.3.4");
    a = std::vector<char>{'\xC0', '\xA8', 0, 1};
    EXPECT_EQ(a.ip_str(), "192.168.0.1");
    a = std::vector<unsigned char>{};
    EXPECT_EQ(a.ip_str(), "0.0.0.0");
    const unsigned char loopback[4] = {127, 0, 0, 1};
    a = loopback;
    EXPECT_EQ(a.as_str(), "127.0.0.1:5");
}

// Wraps raw term bytes and rewinds the position so getparam reads from the first byte.
CIPCParams termOf(const std::string& bytes)
{
    CIPCParams in;
    in.add_buffer(bytes.data(), bytes.size());
    in.reset_pos();
    return in;
}

// {{A,B,C,D},Port} in the external term format (integers as INTEGER_EXT), without the
// version byte.
std::string addressTerm(int a, int b, int c, int d, int port)
{
    // After the tuple headers, each number is tag 98 plus four big-endian bytes: 443 becomes 98,
    // 0, 0, 1, 187.
    std::string term = {104, 2, 104, 4};
    for (int n : {a, b, c, d, port})
        term += {98, char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return term;
}

TEST(Address, TermFormRoundTripsAndKeepsLowBits)
{
    CIPCParams out;
    addparam(out, CAddress(0xC0A80102, 443));
    out.reset_pos();
    CAddress back;
    ASSERT_TRUE(getparam(out, back));
    EXPECT_EQ(back.as_str(), "192.168.1.2:443");

    CAddress wide;
    // 256 keeps only its low byte, giving 0. The port 70000 keeps 70000-65536 = 4464, yet
    // portInRange stays false until set_port stores the value.
    CIPCParams in = termOf(addressTerm(256, 1, 1, 1, 70000));
    ASSERT_TRUE(getparam(in, wide));
    EXPECT_EQ(wide.as_str(), "0.1.1.1:4464");
    EXPECT_FALSE(wide.portInRange());
    wide.set_port(4464);
    EXPECT_TRUE(wide.portInRange());
    EXPECT_TRUE(back.portInRange());

    struct Case {
        int port;
        unsigned short kept;
        bool inRange;
    } cases[] = {{0, 0, true}, {65535, 65535, true}, {65536, 0, false}, {-1, 65535, false}};
    for (const Case& c : cases) {
        CAddress read;
        CIPCParams term = termOf(addressTerm(1, 2, 3, 4, c.port));
        ASSERT_TRUE(getparam(term, read)) << c.port;
        EXPECT_EQ(read.port(), c.kept) << c.port;
        EXPECT_EQ(read.portInRange(), c.inRange) << c.port;
    }
}

// {{1,2,3,4},Port} with the port's own term bytes.
std::string addressWithPort(const std::string& port)
{
    // Each of 1..4 takes the one-byte integer form, followed by the port's bytes as given.
    return std::string{104, 2, 104, 4, 97, 1, 97, 2, 97, 3, 97, 4} + port;
}

// A big integer's term: SMALL_BIG_EXT up to 255 digits, else LARGE_BIG_EXT; digits least
// significant first.
std::string bigTerm(bool negative, const std::string& digits)
{
    std::string term;
    // A count below 256 fits one byte; otherwise it is four big-endian bytes. The sign byte, 1 for
    // negative, comes before the digits.
    if (digits.size() < 256) {
        term = {110, char(digits.size())};
    } else {
        uint32_t n = static_cast<uint32_t>(digits.size());
        term = {111, char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    }
    return term + char(negative ? 1 : 0) + digits;
}

// Every integer reads as a port, however large: outside 0..65535 it is no port, whether it fits
// 32 bits or not, and its low 16 bits are kept as a cast keeps them.
TEST(Address, PortsOfAnySizeRead)
{
    const std::string zeros8(8, '\0');
    struct Case {
        const char* label;
        std::string port;
        unsigned short kept;
        bool inRange;
    } cases[] = {
        {"2^31-1", std::string{98, 0x7F, char(0xFF), char(0xFF), char(0xFF)}, 0xFFFF, false},
        {"2^31", bigTerm(false, std::string{0, 0, 0, char(0x80)}), 0, false},
        {"2^32+5", bigTerm(false, std::string{5, 0, 0, 0, 1}), 5, false},
        {"-(2^31+1)", bigTerm(true, std::string{1, 0, 0, char(0x80)}), 0xFFFF, false},
        {"2^63", bigTerm(false, std::string(7, '\0') + char(0x80)), 0, false},
        {"2^64", bigTerm(false, zeros8 + char(1)), 0, false},
        {"-(2^64+2)", bigTerm(true, std::string{2} + std::string(7, '\0') + char(1)), 0xFFFE,
         false},
        {"2^2400+0x1234",
         bigTerm(false, std::string{0x34, 0x12} + std::string(298, '\0') + char(1)), 0x1234, false},
        {"443 as a big", bigTerm(false, std::string{char(443 & 0xFF), char(443 >> 8)}), 443, true},
    };
    for (const Case& c : cases) {
        CAddress read(0x0A000001, 9);
        CIPCParams term = termOf(addressWithPort(c.port));
        ASSERT_TRUE(getparam(term, read)) << c.label;
        // A kept port of 0 prints no colon, since as_str drops a zero port.
        EXPECT_EQ(read.as_str(), "1.2.3.4" + (c.kept ? ":" + std::to_string(c.kept) : ""))
            << c.label;
        EXPECT_EQ(read.portInRange(), c.inRange) << c.label;
        EXPECT_EQ(term.gettype(), 0) << c.label;  // the whole term was read
    }
}

// Each term fails a shape check: not a pair, an inner tuple of two, an atom among the numbers, an
// atom as the port. getparam answers false and the earlier value survives.
TEST(Address, TermThatDoesNotReadLeavesTheAddress)
{
    CAddress kept(0x01020304, 5);
    const std::string notAddresses[] = {
        std::string{97, 7},                                                        // 7
        std::string{104, 2, 97, 1, 97, 2},                                         // {1,2}
        std::string{104, 2, 104, 2, 97, 1, 97, 2, 97, 80},                         // {{1,2},80}
        std::string{104, 2, 104, 4, 97, 1, 97, 2, 97, 3, 100, 0, 1, 'x', 97, 80},  // {{1,2,3,x},80}
        addressWithPort(std::string{100, 0, 1, 'x'}),                              // {{1,2,3,4},x}
    };
    for (const std::string& bytes : notAddresses) {
        CIPCParams in = termOf(bytes);
        EXPECT_FALSE(getparam(in, kept));
        EXPECT_EQ(kept.as_str(), "1.2.3.4:5");
    }
}

}  // namespace
