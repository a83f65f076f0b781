// A 16-byte identifier in the Windows GUID layout (used as a category key).
#pragma once

#include <cstdint>
#include <cstring>

struct guid_t {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};
static_assert(sizeof(guid_t) == 16, "guid_t must be exactly 16 bytes");

// Byte-wise order, so that identifiers can key ordered containers.
inline int compare(const guid_t& a, const guid_t& b) { return std::memcmp(&a, &b, sizeof(guid_t)); }
inline bool operator==(const guid_t& a, const guid_t& b) { return compare(a, b) == 0; }
inline bool operator!=(const guid_t& a, const guid_t& b) { return compare(a, b) != 0; }
inline bool operator<(const guid_t& a, const guid_t& b) { return compare(a, b) < 0; }
