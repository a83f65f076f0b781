/*
 * Sets the Date field from local time, either now or a given local date and time. The zone offset
 * is found by comparing the local and UTC breakdowns of one instant.
 */
#include "mime/entity/MimeBody.h"

#include <cstdio>
#include <ctime>

void CMimeMessage::setDate()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return;
    setDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
            local.tm_sec);
}

void CMimeMessage::setDate(int year, int month, int day, int hour, int minute, int second)
{
    static const char* const s_DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const s_MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm requested{};
    requested.tm_year = year - 1900;
    requested.tm_mon = month - 1;
    requested.tm_mday = day;
    requested.tm_hour = hour;
    requested.tm_min = minute;
    requested.tm_sec = second;
    // The value -1 lets mktime decide whether daylight saving applies.
    requested.tm_isdst = -1;
    std::time_t instant = std::mktime(&requested);
    // When mktime fails, or the instant falls before the epoch, the field is not set.
    if (instant < 0)
        return;
    std::tm local{}, utc{};
    if (localtime_r(&instant, &local) == nullptr || gmtime_r(&instant, &utc) == nullptr)
        return;
    int dayDifference = local.tm_mday - utc.tm_mday;
    // Across a month end the day numbers differ by more than 1: local day 1 against UTC day 31
    // gives -30, which is taken as +1, local being a day ahead.
    if (dayDifference > 1)
        dayDifference = -1;
    if (dayDifference < -1)
        dayDifference = 1;
    int offset =
        dayDifference * 1440 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
    int absolute = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02d%02d",
                  s_DayNames[local.tm_wday % 7], local.tm_mday, s_MonthNames[local.tm_mon % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  offset >= 0 ? '+' : '-', absolute / 60, absolute % 60);
    setFieldValue("Date", text, nullptr, false);
}
