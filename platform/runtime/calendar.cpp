/*
 * Turns system clock seconds into local calendar fields, and hashes the clock, process id and a
 * call counter into a 32-bit serial.
 */
#include "platform/runtime/calendar.h"

#include <time.h>
#include <unistd.h>

namespace {

CalendarTime FromTm(const tm& parts) {
    CalendarTime t;
    // tm counts years from 1900 and months from 0: 124 and 2 become 2024 and 3.
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    // tm_gmtoff is seconds east of UTC: 19800 gives 330, -12600 gives -210.
    t.utcOffsetMinutes = static_cast<int>(parts.tm_gmtoff / 60);
    return t;
}

}  // namespace

CalendarTime CalendarOf(std::int64_t seconds) {
    const time_t when = static_cast<time_t>(seconds);
    tm parts{};
    localtime_r(&when, &parts);
    return FromTm(parts);
}

CalendarTime CalendarNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return CalendarOf(now.tv_sec);
}

std::uint32_t UniqueSerial() {
    static std::uint32_t counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A hash of all four: nodes that post in the same second differ in nanoseconds and
    // process, and one process's posts in its counter.
    std::uint64_t mix = static_cast<std::uint64_t>(now.tv_sec) * 0xD6E8FEB86659FD93ull ^
                        static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                        static_cast<std::uint64_t>(getpid()) * 0xC2B2AE3D27D4EB4Full ^
                        ++counter * 0x165667B19E3779F9ull;
    // Multiplication carries only upwards, so high bits are folded down before it; the last shift
    // folds the upper half into the 32 bits returned.
    mix ^= mix >> 29;
    mix *= 0xBF58476D1CE4E5B9ull;
    mix ^= mix >> 32;
    return static_cast<std::uint32_t>(mix);
}
