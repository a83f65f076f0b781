// CAddress: an IPv4 address and port in host byte order (10.1.2.3 is 0x0A010203; port 0: none
// set), with its text forms and its term form {{A,B,C,D},Port}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/codec/ipcparams.h"

class CAddress {
public:
    // 1 keeps a non-zero port written in the text; any other value takes the given port.
    enum PortOption { PortFromArgument = 0, PortFromText = 1 };

    CAddress() = default;
    CAddress(const CAddress&) = default;
    CAddress(uint32_t ip, unsigned short port) : m_ip(ip), m_port(port) {}
    explicit CAddress(const char* text);
    explicit CAddress(const std::string& text);
    CAddress(const std::string& text, unsigned short port, PortOption option);
    ~CAddress() = default;

    CAddress& operator=(const CAddress&) = default;
    CAddress& operator=(uint32_t ip);  // the port is kept
    // Four bytes in network order, the first becoming A; the port is kept.
    CAddress& operator=(const unsigned char* bytes);
    // "A.B.C.D:P" or "A.B.C.D": sets what the text holds, keeps the rest.
    CAddress& operator=(const std::string& text);
    CAddress& operator=(const char* text);
    // The bytes folded in order, the first most significant: only the last four remain.
    CAddress& operator=(const std::vector<unsigned char>& bytes);
    CAddress& operator=(const std::vector<char>& bytes);

    unsigned char operator[](unsigned index) const;
    unsigned char& operator[](unsigned index);

    operator uint32_t() const { return m_ip; }
    uint32_t GetHostIp() const { return m_ip; }
    uint32_t GetNetworkIp() const;
    unsigned short port() const { return m_port; }
    unsigned short GetHostPort() const { return m_port; }
    unsigned short GetNetworkPort() const;

    void set_port(unsigned short port)
    {
        m_port = port;
        m_portInRange = true;
    }
    // The port of a term: its low 16 bits, and whether the whole integer lay within 0..65535.
    void setTermPort(unsigned short lowBits, bool inRange)
    {
        m_port = lowBits;
        m_portInRange = inRange;
    }
    // False for an address read from a term whose port lay outside 0..65535: it names no
    // connection, whatever its low 16 bits.
    bool portInRange() const { return m_portInRange; }
    void set_default_port(unsigned short port);
    bool IsValid() const { return m_ip != 0 && m_port != 0; }
    void SetNull();
    // -1, 0 or 1: by address, then by port.
    int compare(const CAddress& other) const;

    // Whether the text is a dotted-decimal IPv4 address.
    static bool IsValidIPv4(const std::string& text);
    void info() const {}

    // "A.B.C.D:P", or "A.B.C.D" while no port is set; `buffer` holds at least 22 bytes.
    void to_str(char* buffer) const;
    std::string as_str() const;
    std::string ip_str() const;

private:
    void assignText(const char* text);

    uint32_t m_ip = 0;
    unsigned short m_port = 0;
    bool m_portInRange = true;
};

uint32_t ntohl_(uint32_t value);
uint32_t htonl_(uint32_t value);
unsigned short ntohs_(unsigned short value);
unsigned short htons_(unsigned short value);

// {{A,B,C,D},Port}. Reading keeps the low 8 bits of A to D and the low 16 of the port (and
// whether the port fitted), and changes the address only when the whole term reads. The port
// may be any integer, however large: every one outside 0..65535 reads alike, as no port.
void addparam(CIPCParams& out, const CAddress& address);
bool getparam(CIPCParams& in, CAddress& address);
