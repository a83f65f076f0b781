/*
 * Converts IPv4 addresses between dotted text, a host-order 32-bit value and the IPC term form.
 * scanAddress reads numbers the way %d does, fold packs the first four into the value, and to_str
 * formats it back. The byte-swap helpers always reverse the bytes, so they give network order only
 * on a little-endian host.
 */
#include "ports/connmon/Address.h"

#include <arpa/inet.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include <boost/tuple/tuple.hpp>

namespace {

// Reads what "%d" reads (blanks, a sign, digits) into `value`, saturating at the int range.
bool scanInt(const char*& text, int& value)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    long long n = 0;
    // Once n exceeds INT_MAX, further digits are consumed but no longer added, so n cannot
    // overflow. "99999999999" yields INT_MAX, and "-2147483648" reaches 2147483648, whose negation
    // is exactly INT_MIN.
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (n <= INT_MAX)
            n = n * 10 + (*p - '0');
    if (negative)
        n = -n;
    value = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
    text = p;
    return true;
}

// Scans "%d.%d.%d.%d:%d" (or the first four when `withPort` is false) and answers how many
// numbers were read; the numbers start as zeros.
int scanAddress(const char* text, int (&numbers)[5], bool withPort)
{
    // kSeparators[read - 1] is the character expected before numbers[read]: a dot between the
    // first four, a colon before the port.
    static const char kSeparators[] = "...:";
    int wanted = withPort ? 5 : 4;
    int read = 0;
    for (int& n : numbers)
        n = 0;
    const char* p = text;
    while (read < wanted) {
        if (read > 0) {
            if (*p != kSeparators[read - 1])
                break;
            ++p;
        }
        if (!scanInt(p, numbers[read]))
            break;
        ++read;
    }
    return read;
}

// The port of the term form: any integer, small or big, however long.
struct TermPort {
    unsigned short lowBits = 0;  // two's complement, as a cast keeps them
    bool inRange = false;
};

bool getparam(CIPCParams& in, TermPort& port)
{
    long long value = 0;
    if (in.get(value)) {
        // A value that fits in 64 bits keeps its low 16 bits, so 65537 gives lowBits 1 with
        // inRange false.
        port.lowBits = static_cast<unsigned short>(value);
        port.inRange = value >= 0 && value <= 65535;
        return true;
    }
    // Past 64 bits: its digits are looked at only for the two lowest.
    return in.attempt([&in, &port] {
        bool negative = false;
        uint64_t digits = 0;
        if (!in.readBigHeader(negative, digits))
            return false;
        const unsigned char* d = in.readRaw(digits);
        // A negative value becomes the two's complement of the two lowest bytes, so magnitude
        // 0x0102 negated gives 0xFEFE.
        unsigned magnitude = (digits > 0 ? d[0] : 0u) | (digits > 1 ? d[1] << 8 : 0u);
        port.lowBits = static_cast<unsigned short>(negative ? 0u - magnitude : magnitude);
        port.inRange = false;
        return true;
    });
}

uint32_t fold(const int (&n)[5])
{
    return (static_cast<uint32_t>(n[0]) << 24) + (static_cast<uint32_t>(n[1]) << 16) +
           (static_cast<uint32_t>(n[2]) << 8) + static_cast<uint32_t>(n[3]);
}

}  // namespace

CAddress::CAddress(const char* text) { assignText(text); }

CAddress::CAddress(const std::string& text) { assignText(text.c_str()); }

CAddress::CAddress(const std::string& text, unsigned short port, PortOption option)
    : m_ip(0), m_port(port)
{
    int n[5];
    // Without a colon four numbers suffice. With a colon all five must read, or the ip stays 0
    // even though four were read.
    if (text.find(':') == std::string::npos) {
        if (scanAddress(text.c_str(), n, false) == 4)
            m_ip = fold(n);
    } else if (scanAddress(text.c_str(), n, true) == 5) {
        m_ip = fold(n);
        m_port = static_cast<unsigned short>(n[4]);
    }
    if (!(option == PortFromText && m_port != 0))
        m_port = port;
}

CAddress& CAddress::operator=(uint32_t ip)
{
    m_ip = ip;
    return *this;
}

CAddress& CAddress::operator=(const unsigned char* bytes)
{
    m_ip = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
    return *this;
}

CAddress& CAddress::operator=(const std::string& text)
{
    assignText(text.c_str());
    return *this;
}

CAddress& CAddress::operator=(const char* text)
{
    assignText(text);
    return *this;
}

void CAddress::assignText(const char* text)
{
    if (!text)
        return;
    int n[5];
    int read = scanAddress(text, n, true);
    if (read == 5)
        m_port = static_cast<unsigned short>(n[4]);
    if (read >= 4)
        m_ip = fold(n);
}

CAddress& CAddress::operator=(const std::vector<unsigned char>& bytes)
{
    // Each byte shifts the earlier ones up, so {1,2,3,4,5} gives 0x02030405 and an empty vector
    // gives 0.
    uint32_t ip = 0;
    for (unsigned char b : bytes)
        ip = ip << 8 | b;
    m_ip = ip;
    return *this;
}

CAddress& CAddress::operator=(const std::vector<char>& bytes)
{
    uint32_t ip = 0;
    for (char b : bytes)
        ip = ip << 8 | static_cast<unsigned char>(b);
    m_ip = ip;
    return *this;
}

unsigned char CAddress::operator[](unsigned index) const
{
    // index & 3 wraps any index onto 0..3, and index 0 is A, the top byte.
    return static_cast<unsigned char>(m_ip >> (8 * (3 - (index & 3))));
}

unsigned char& CAddress::operator[](unsigned index)
{
    // The bytes of the host-order value on this little-endian machine, A last.
    return reinterpret_cast<unsigned char*>(&m_ip)[3 - (index & 3)];
}

uint32_t CAddress::GetNetworkIp() const { return htonl_(m_ip); }

unsigned short CAddress::GetNetworkPort() const { return htons_(m_port); }

void CAddress::set_default_port(unsigned short port)
{
    if (m_port == 0)
        m_port = port;
}

void CAddress::SetNull()
{
    m_ip = 0;
    m_port = 0;
}

int CAddress::compare(const CAddress& other) const
{
    if (m_ip != other.m_ip)
        return m_ip < other.m_ip ? -1 : 1;
    if (m_port != other.m_port)
        return m_port < other.m_port ? -1 : 1;
    return 0;
}

bool CAddress::IsValidIPv4(const std::string& text)
{
    in_addr parsed;
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

void CAddress::to_str(char* buffer) const
{
    unsigned a = m_ip >> 24, b = (m_ip >> 16) & 0xFF, c = (m_ip >> 8) & 0xFF, d = m_ip & 0xFF;
    if (m_port != 0)
        std::snprintf(buffer, 22, "%u.%u.%u.%u:%d", a, b, c, d, static_cast<int>(m_port));
    else
        std::snprintf(buffer, 22, "%u.%u.%u.%u", a, b, c, d);
}

std::string CAddress::as_str() const
{
    char buffer[22];
    to_str(buffer);
    return buffer;
}

std::string CAddress::ip_str() const { return CAddress(m_ip, 0).as_str(); }

uint32_t ntohl_(uint32_t value) { return __builtin_bswap32(value); }
uint32_t htonl_(uint32_t value) { return __builtin_bswap32(value); }
unsigned short ntohs_(unsigned short value) { return __builtin_bswap16(value); }
unsigned short htons_(unsigned short value) { return __builtin_bswap16(value); }

void addparam(CIPCParams& out, const CAddress& address)
{
    // address[0] is A, so the term lists the bytes in dotted order; portInRange is not written.
    boost::tuple<int, int, int, int> bytes(address[0], address[1], address[2], address[3]);
    addparam(out, boost::make_tuple(bytes, static_cast<int>(address.port())));
}

bool getparam(CIPCParams& in, CAddress& address)
{
    // Reading into a temporary leaves address untouched when the read fails. The byte assignment
    // keeps the old port, which setTermPort then replaces together with the range flag.
    boost::tuple<boost::tuple<int, int, int, int>, TermPort> term;
    if (!getparam(in, term))
        return false;
    const auto& bytes = term.get<0>();
    unsigned char network[4] = {
        static_cast<unsigned char>(bytes.get<0>()), static_cast<unsigned char>(bytes.get<1>()),
        static_cast<unsigned char>(bytes.get<2>()), static_cast<unsigned char>(bytes.get<3>())};
    address = network;
    address.setTermPort(term.get<1>().lowBits, term.get<1>().inRange);
    return true;
}
