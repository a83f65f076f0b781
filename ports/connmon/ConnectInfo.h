// The filter driver's connect record: 40 bytes, little-endian, as the driver writes them.
#pragma once

#include <cstdint>
#include <cstring>

struct _connect_info {
    uint32_t srcIp = 0;    // host byte order: the first dotted number most significant
    uint16_t srcPort = 0;  // host byte order; the table key; 0 marks an empty record
    uint16_t padding1 = 0;
    uint32_t dstIp = 0;  // the original destination
    uint16_t dstPort = 0;
    uint16_t padding2 = 0;
    uint32_t pid = 0;            // the connecting process
    unsigned char reserved[20];  // kept with the record, never read (left as it comes)
};
static_assert(sizeof(_connect_info) == 40, "the driver's record is 40 bytes");

const uint32_t kConnectRecordBytes = 40;
const uint32_t kConnectBatchRecords = 500;
const uint32_t kConnectBatchBytes = kConnectBatchRecords * kConnectRecordBytes;  // 20000
