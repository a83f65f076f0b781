/*
 * Converts between ISO 8601 text and IDT in two stages. str2raw() cuts the text into broken-down
 * fields, flags describing its layout, a zone offset in seconds (-1 for none) and milliseconds.
 * raw2idt() turns those into seconds since 1970 in UTC, filling in the machine's offset for local
 * times. set() runs both stages and picks the conversion from the zone the text had, while
 * as_str() prints the parts its request bits ask for. addparam() and getparam() carry an IDT
 * through CIPCParams as such text.
 */
#include "Common/codec/IDT.h"

#include <cstdio>
#include <cstdlib>

#include "Common/codec/ipcparams.h"

namespace {

// Reads the text from left to right; every access is tested against the text's end.
class IsoCursor {
public:
    explicit IsoCursor(const std::string& text) : m_text(text) {}

    // Callers only advance() after left() has confirmed a character, so m_pos never passes the end
    // and this subtraction does not wrap.
    bool left(size_t count) const { return m_text.size() - m_pos >= count; }
    bool at_end() const { return m_pos == m_text.size(); }
    bool skip_if(char c)
    {
        if (!left(1) || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }
    char peek() const { return left(1) ? m_text[m_pos] : '\0'; }
    void advance() { ++m_pos; }
    // Digits are taken as their codes less "0", unchecked, as the field parser always has.
    bool number(size_t digits, int& value)
    {
        if (!left(digits))
            return false;
        value = 0;
        for (size_t i = 0; i < digits; ++i)
            value = value * 10 + (m_text[m_pos++] - '0');
        return true;
    }
    // The first three digits of a fraction, scaled to milliseconds; further digits are skipped.
    int milliseconds()
    {
        // ".5" gives 500, ".12" gives 120 and ".98765" gives 987; with no digits at all the result
        // is 0.
        int value = 0, digits = 0;
        while (left(1) && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            if (digits < 3) {
                value = value * 10 + (m_text[m_pos] - '0');
                ++digits;
            }
            ++m_pos;
        }
        for (; digits > 0 && digits < 3; ++digits)
            value *= 10;
        return value;
    }

private:
    const std::string& m_text;
    size_t m_pos = 0;
};

bool parse_date(IsoCursor& c, tm& fields, int& flags)
{
    int year, month, day;
    // Each date field must be followed by at least two more characters, so a date with no time
    // after it, such as "20240506", is refused.
    if (!c.number(4, year) || !c.left(2))
        return false;
    // Only the first '-' decides DateSeparators; the second is skipped whether or not the first
    // was there.
    if (c.skip_if('-'))
        flags |= IDT::DateSeparators;
    if (!c.left(3) || !c.number(2, month) || !c.left(2))
        return false;
    c.skip_if('-');
    if (!c.left(3) || !c.number(2, day) || !c.left(2))
        return false;
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    return true;
}

bool parse_time(IsoCursor& c, tm& fields, int& flags)
{
    c.skip_if('T');
    if (!c.left(3))
        return false;
    // TimeOfDay is set as soon as three characters remain, before the hour is read.
    flags |= IDT::TimeOfDay;
    if (!c.number(2, fields.tm_hour) || !c.left(2))
        return false;
    if (c.skip_if(':'))
        flags |= IDT::TimeSeparators;
    if (!c.left(3) || !c.number(2, fields.tm_min) || !c.left(2))
        return false;
    // As in the date, the second ':' does not affect TimeSeparators. The seconds are the last
    // required field, so the text may end right after them.
    c.skip_if(':');
    return c.number(2, fields.tm_sec);
}

bool parse_zone(IsoCursor& c, int& flags, int& zoneOffset)
{
    // "Z" marks UTC: ZoneWritten is set without Zoned, and the offset stays -1.
    if (c.skip_if('Z')) {
        flags |= IDT::ZoneWritten;
        return true;
    }
    // Any other ending counts as zoned. Only a sign with four characters after it gives an offset:
    // "+0130" gives (1*60+30)*60 = 5400, and "-0500" gives -18000. Without one the offset stays
    // -1, and set() then treats the time as the machine's local time.
    flags |= IDT::Zoned;
    if (c.left(5) && (c.peek() == '+' || c.peek() == '-')) {
        bool negative = c.peek() == '-';
        c.advance();
        int hours = 0, minutes = 0;
        c.number(2, hours);
        c.number(2, minutes);
        flags |= IDT::ZoneWritten;
        zoneOffset = (hours * 60 + minutes) * 60 * (negative ? -1 : 1);
    }
    return true;
}

// The machine's offset from UTC at a moment: its local wall time read back as UTC.
bool machine_offset(time_t t, int& offset)
{
    tm local;
    if (!localtime_r(&t, &local))
        return false;
    offset = static_cast<int>(timegm(&local) - t);
    return true;
}

}  // namespace

bool IDT::str2raw(const std::string& text, tm& fields, int& flags, int& zoneOffset,
                  int& milliSeconds)
{
    fields = tm();
    flags = 0;
    // -1 means "no offset" here, in m_zoneOffset and in as_str's argument alike.
    zoneOffset = -1;
    milliSeconds = 0;
    if (text.size() <= 4)
        return false;
    flags |= Date;
    IsoCursor c(text);
    if (!parse_date(c, fields, flags) || !parse_time(c, fields, flags))
        return false;
    // The '.' is taken only with at least one character after it. Millis is set even when no digit
    // follows, and the milliseconds then read as 0.
    if (c.left(2) && c.skip_if('.')) {
        flags |= Millis;
        milliSeconds = c.milliseconds();
    }
    parse_zone(c, flags, zoneOffset);
    // The result of parse_zone is not checked. Instead, any character left unread keeps the cursor
    // short of the end and fails the parse.
    return c.at_end();
}

bool IDT::raw2idt(IDT& target, const tm& fields, int flags, int zoneOffset, int milliSeconds)
{
    tm copy = fields;
    time_t t;
    // Local fields go through mktime; all others go through timegm as UTC. For OffsetTime the
    // offset is removed afterwards, in the other raw2idt.
    if (flags & LocalTime) {
        copy.tm_isdst = -1;  // let the C library decide whether summer time applies
        t = mktime(&copy);
    } else {
        t = timegm(&copy);
    }
    return raw2idt(target, static_cast<long long>(t), flags, zoneOffset, milliSeconds);
}

bool IDT::raw2idt(IDT& target, long long time, int flags, int zoneOffset, int milliSeconds)
{
    unsigned int f = static_cast<unsigned int>(flags);
    target.m_time = time;
    target.m_zoneOffset = zoneOffset;
    target.m_milliSeconds = milliSeconds;
    // A valid time always gets Date and TimeOfDay, whatever the flags said.
    if (time != -1)
        f |= Date | TimeOfDay;
    if ((f & AsParsed) && zoneOffset != -1)
        f |= ZoneWritten;
    if (target.ok()) {
        // A local time gets the machine's offset at that moment, unless AsParsed asks to keep an
        // offset the text already gave.
        if ((f & LocalTime) && (!(f & AsParsed) || target.m_zoneOffset == -1)) {
            int offset;
            if (machine_offset(static_cast<time_t>(target.m_time), offset))
                target.m_zoneOffset = offset;
        }
        if ((f & AsParsed) && target.m_zoneOffset != -1)
            f |= ZoneWritten;
        // "2024-05-06T10:00:00+0130" arrives here as 10:00 read as UTC with offset 5400, and is
        // stored 5400 s earlier, as 08:30 UTC. An offset time with no known offset becomes unset.
        if (f & OffsetTime)
            target.m_time = target.m_zoneOffset == -1 ? -1 : target.m_time - target.m_zoneOffset;
    }
    if (time != -1)
        f |= Date | TimeOfDay;
    // The conversion bits are never stored; m_flags keeps only layout bits that as_str can reuse.
    target.m_flags = f & ~static_cast<unsigned int>(AsParsed | LocalTime | OffsetTime);
    return target.ok();
}

bool IDT::set(const std::string& text, unsigned int source)
{
    // Empty text leaves the value as it was and answers whether it was already set.
    if (text.empty() || text[0] == '\0')
        return ok();
    // Cleared first, so any failure below leaves the value unset.
    m_time = -1;
    tm fields;
    int flags, zoneOffset, milliSeconds;
    if (!str2raw(text, fields, flags, zoneOffset, milliSeconds))
        return false;
    // A zoned text with an offset is wall time of that offset; one without an offset is the
    // machine's local time.
    if (flags & Zoned)
        flags |= zoneOffset != -1 ? OffsetTime : LocalTime;
    // FromText carries the AsParsed bit, so getparam keeps the text's own layout flags; any other
    // source replaces them with its own bits.
    int conversion = (source & AsParsed) ? flags : static_cast<int>(source);
    return raw2idt(*this, fields, conversion, zoneOffset, milliSeconds) && ok();
}

std::string IDT::as_str(unsigned int request, int zoneOffset) const
{
    if (!ok())
        return std::string();
    // The stored flags with 0xF0 added, so the date, the time and both separators always appear.
    if (request & AsParsed)
        request = m_flags | 0xF0;
    time_t t = static_cast<time_t>(m_time);
    // A zoneOffset argument other than -1 overrides the stored offset.
    int offset = zoneOffset == -1 ? m_zoneOffset : zoneOffset;
    // Zoned output shifts the seconds to the offset's wall time; without a known offset nothing is
    // printed.
    if (request & Zoned) {
        if (offset == -1)
            return std::string();
        t += offset;
    }
    tm f;
    if (!gmtime_r(&t, &f))
        return std::string();
    char buf[96];
    std::string out;
    if (request & Date) {
        std::snprintf(buf, sizeof buf,
                      (request & DateSeparators) ? "%04i-%02i-%02i" : "%04i%02i%02i",
                      f.tm_year + 1900, f.tm_mon + 1, f.tm_mday);
        out += buf;
    }
    if (request & TimeOfDay) {
        std::snprintf(buf, sizeof buf,
                      (request & TimeSeparators) ? "T%02i:%02i:%02i" : "T%02i%02i%02i", f.tm_hour,
                      f.tm_min, f.tm_sec);
        out += buf;
    }
    if (request & Millis) {
        std::snprintf(buf, sizeof buf, ".%03i", m_milliSeconds);
        out += buf;
    }
    if (request & ZoneWritten) {
        if (request & Zoned) {
            int magnitude = std::abs(offset);
            // An offset of -18000 prints "-0500" and 5400 prints "+0130"; leftover seconds of an
            // offset are dropped.
            std::snprintf(buf, sizeof buf, "%s%02i%02i", offset >= 0 ? "+" : "-", magnitude / 3600,
                          magnitude / 60 % 60);
            out += buf;
        } else {
            out += "Z";
        }
    }
    return out;
}

void addparam(CIPCParams& request, const IDT& value)
{
    // UtcText is Date, both separators, TimeOfDay and ZoneWritten without Zoned, e.g.
    // "2024-05-06T08:30:00Z"; milliseconds are not written.
    request.add(value.as_str(IDT::UtcText, -1));
}

bool getparam(CIPCParams& request, IDT& value)
{
    std::string text;
    // Text that does not parse makes this false. Empty text leaves value unchanged and answers
    // whether it was already set.
    return request.get(text) && value.set(text, IDT::FromText);
}
