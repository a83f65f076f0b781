/*
 * Keeps a duration as a 64-bit microsecond count plus an endless flag. The setters rebuild the
 * count and clear the flag; the adders grow the count and leave the flag alone. Comparison and
 * subtraction test the flag before they look at the counts. The shared micros helper turns hour to
 * microsecond parts into one count.
 */
#include "Common/threads/TimeSpan.h"

namespace core {
namespace time {

namespace {

const int64_t kMicrosPerMilli = 1000;
const int64_t kMicrosPerSecond = 1000 * kMicrosPerMilli;
const int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
const int64_t kMicrosPerHour = 60 * kMicrosPerMinute;

uint64_t micros(int hours, int minutes, int seconds, int milliseconds, int microseconds)
{
    // Each term is int64_t because the constants are, so the int arguments cannot overflow; e.g.
    // micros(1, 2, 3, 4, 5) = 3600000000 + 120000000 + 3000000 + 4000 + 5 = 3723004005.
    return static_cast<uint64_t>(hours * kMicrosPerHour + minutes * kMicrosPerMinute +
                                 seconds * kMicrosPerSecond + milliseconds * kMicrosPerMilli +
                                 microseconds);
}

}  // namespace

// The endless span carries a count of 0, which operator== ignores whenever either side is endless.
const TimeSpan TimeSpan::_INFINITY_(0, 0, 0, true);
const TimeSpan TimeSpan::ZERO(0, 0, 0, false);

TimeSpan::TimeSpan(int seconds, int milliseconds, int microseconds, bool infinity)
    : m_microSeconds(micros(0, 0, seconds, milliseconds, microseconds)), m_infinity(infinity)
{
}

TimeSpan& TimeSpan::setTimeSpan(int seconds, int milliseconds, int microseconds)
{
    return setTimeSpan(0, 0, seconds, milliseconds, microseconds);
}

TimeSpan& TimeSpan::setTimeSpan(int hours, int minutes, int seconds, int milliseconds,
                                int microseconds)
{
    m_microSeconds = micros(hours, minutes, seconds, milliseconds, microseconds);
    // Setting a length always makes the span finite, so a span that was endless becomes finite
    // here.
    m_infinity = false;
    return *this;
}

TimeSpan& TimeSpan::setMicroSeconds(int n) { return setTimeSpan(0, 0, 0, 0, n); }
TimeSpan& TimeSpan::setMilliSeconds(int n) { return setTimeSpan(0, 0, 0, n, 0); }
TimeSpan& TimeSpan::setSeconds(int n) { return setTimeSpan(0, 0, n, 0, 0); }
TimeSpan& TimeSpan::setMinute(int n) { return setTimeSpan(0, n, 0, 0, 0); }
TimeSpan& TimeSpan::setHour(int n) { return setTimeSpan(n, 0, 0, 0, 0); }

TimeSpan& TimeSpan::setInfinity(bool infinity)
{
    m_infinity = infinity;
    return *this;
}

TimeSpan& TimeSpan::addTimeSpan(int seconds, int milliseconds, int microseconds)
{
    return addTimeSpan(0, 0, seconds, milliseconds, microseconds);
}

TimeSpan& TimeSpan::addTimeSpan(int hours, int minutes, int seconds, int milliseconds,
                                int microseconds)
{
    m_microSeconds += micros(hours, minutes, seconds, milliseconds, microseconds);
    return *this;
}

TimeSpan& TimeSpan::addTimeSpan(const TimeSpan& other)
{
    // Only the count is added: adding _INFINITY_ adds 0 and leaves this span finite.
    m_microSeconds += other.m_microSeconds;
    return *this;
}

TimeSpan& TimeSpan::addMicroSeconds(int n) { return addTimeSpan(0, 0, 0, 0, n); }
TimeSpan& TimeSpan::addMilliSeconds(int n) { return addTimeSpan(0, 0, 0, n, 0); }
TimeSpan& TimeSpan::addSeconds(int n) { return addTimeSpan(0, 0, n, 0, 0); }
TimeSpan& TimeSpan::addMinute(int n) { return addTimeSpan(0, n, 0, 0, 0); }
TimeSpan& TimeSpan::addHour(int n) { return addTimeSpan(n, 0, 0, 0, 0); }

TimeSpan TimeSpan::operator-(const TimeSpan& other) const
{
    TimeSpan result;
    // The counts are compared before either flag, e.g. 2 s minus 3 s gives an endless span with a
    // count of 0.
    if (m_microSeconds < other.m_microSeconds) {
        result.m_infinity = true;
        return result;
    }
    result.m_microSeconds = m_microSeconds - other.m_microSeconds;
    // Subtracting with an endless side keeps the count difference but marks the result endless.
    result.m_infinity = m_infinity || other.m_infinity;
    return result;
}

bool TimeSpan::operator==(const TimeSpan& other) const
{
    // Two endless spans are equal whatever their counts, and an endless span never equals a finite
    // one.
    if (m_infinity || other.m_infinity)
        return m_infinity == other.m_infinity;
    return m_microSeconds == other.m_microSeconds;
}

bool TimeSpan::operator<(const TimeSpan& other) const
{
    // An endless span is never less than anything, and any finite span is less than an endless
    // one; e.g. TimeSpan(1) < _INFINITY_ is true.
    if (m_infinity)
        return false;
    if (other.m_infinity)
        return true;
    return m_microSeconds < other.m_microSeconds;
}

}  // namespace time
}  // namespace core
