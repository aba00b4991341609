#pragma once
// The date and time on the wall clock, for what other programs read: FTN messages carry
// the local time with its offset from UTC.
#include <cstdint>
#include <string>

struct CalendarTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int utcOffsetMinutes = 0;  // east of UTC positive
};

CalendarTime CalendarNow();

// The local time of seconds since 1970, as FTN message bases count them.
CalendarTime CalendarOf(std::int64_t seconds);

// A number that no other process of this host picks at the same moment and this one
// does not pick twice: from the clock's nanoseconds, the process and a counter.
std::uint32_t UniqueSerial();
