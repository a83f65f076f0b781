// A duration in microseconds with an explicit "endless" flag; every wait of the framework
// takes one. Arithmetic is done in 64 bits, so no unit conversion overflows.
#pragma once

#include <cstdint>

namespace core {
namespace time {

class TimeSpan {
public:
    static const TimeSpan _INFINITY_;  // wait without limit
    static const TimeSpan ZERO;        // do not wait

    TimeSpan(int seconds = 0, int milliseconds = 0, int microseconds = 0, bool infinity = false);

    TimeSpan& setTimeSpan(int seconds, int milliseconds, int microseconds);
    TimeSpan& setTimeSpan(int hours, int minutes, int seconds, int milliseconds, int microseconds);
    TimeSpan& setMicroSeconds(int n);
    TimeSpan& setMilliSeconds(int n);
    TimeSpan& setSeconds(int n);
    TimeSpan& setMinute(int n);
    TimeSpan& setHour(int n);
    // Sets the flag to its argument; the count is left alone.
    TimeSpan& setInfinity(bool infinity);

    // Adding never changes the flag, not even when the added span is endless.
    TimeSpan& addTimeSpan(int seconds, int milliseconds, int microseconds);
    TimeSpan& addTimeSpan(int hours, int minutes, int seconds, int milliseconds, int microseconds);
    TimeSpan& addTimeSpan(const TimeSpan& other);
    TimeSpan& addMicroSeconds(int n);
    TimeSpan& addMilliSeconds(int n);
    TimeSpan& addSeconds(int n);
    TimeSpan& addMinute(int n);
    TimeSpan& addHour(int n);

    uint64_t getMicroSeconds() const { return m_microSeconds; }
    uint64_t getMilliSeconds() const { return m_microSeconds / 1000; }
    uint64_t getSeconds() const { return m_microSeconds / 1000000; }
    int getMinute() const { return static_cast<int>(m_microSeconds / 60000000ULL); }
    int getHour() const { return static_cast<int>(m_microSeconds / 3600000000ULL); }
    bool isInfinity() const { return m_infinity; }

    // A difference that would be negative comes out endless, with a count of 0.
    TimeSpan operator-(const TimeSpan& other) const;
    bool operator==(const TimeSpan& other) const;
    bool operator!=(const TimeSpan& other) const { return !(*this == other); }
    bool operator<(const TimeSpan& other) const;
    bool operator>(const TimeSpan& other) const { return other < *this; }

private:
    uint64_t m_microSeconds;
    bool m_infinity;
};

}  // namespace time
}  // namespace core
