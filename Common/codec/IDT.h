// IDT: a date-time in whole seconds since 1970 (UTC) with the zone offset it was given in,
// milliseconds, and flags remembering which parts its ISO 8601 text had. On the Erlang side a
// date-time always travels as ISO 8601 text.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

class CIPCParams;

class IDT {
public:
    // The same bits serve as stored flags, as the request of as_str and as the source of set.
    enum StrRes : unsigned int {
        Zoned = 0x01,        // wall time of the zone offset (the text had no "Z")
        ZoneWritten = 0x02,  // "Z", or the offset when Zoned is set too
        Millis = 0x04,
        Date = 0x10,
        DateSeparators = 0x20,
        TimeOfDay = 0x40,
        TimeSeparators = 0x80,
        UtcText = 0xF2,    // YYYY-MM-DDThh:mm:ssZ
        AsParsed = 0x100,  // as_str: the stored flags with 0xF0; set: the flags of the text
    };
    enum Source : unsigned int {
        FromText = 0x100,
        LocalTime = 0x200,   // the broken-down time is the machine's local time
        OffsetTime = 0x400,  // the broken-down time is wall time of the given offset
    };

    IDT() = default;

    bool ok() const { return m_time != -1; }
    explicit operator bool() const { return ok(); }

    bool set(const std::string& text, unsigned int source);
    std::string as_str(unsigned int request, int zoneOffset = -1) const;

    static bool str2raw(const std::string& text, tm& fields, int& flags, int& zoneOffset,
                        int& milliSeconds);
    static bool raw2idt(IDT& target, const tm& fields, int flags, int zoneOffset, int milliSeconds);
    static bool raw2idt(IDT& target, long long time, int flags, int zoneOffset, int milliSeconds);

    int64_t m_time = -1;
    int m_zoneOffset = -1;
    int m_milliSeconds = 0;
    uint32_t m_flags = 0;
};

// The date-time as YYYY-MM-DDThh:mm:ssZ text, the empty text while unset.
void addparam(CIPCParams& request, const IDT& value);
// Any text term, parsed with the parts the text itself carries.
bool getparam(CIPCParams& request, IDT& value);
