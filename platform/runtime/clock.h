#pragma once
// Time of day and delays. The real clock reads the local time; the double is a settable
// clock whose delay advances it at once, so timing logic is tested without waiting.
#include <cstdint>
#include <string>

struct TimeOfDay {
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t hundredths = 0;
};

TimeOfDay GetTimeOfDay();

// Waits ms milliseconds (the double advances the fake clock instead).
void Delay(std::uint32_t ms);

// Milliseconds from an arbitrary start, monotonic (fake: follows the fake clock).
std::uint64_t MonotonicMs();

// Doubles.
void UseFakeClock(TimeOfDay start);
void SetFakeClock(TimeOfDay now);
void AdvanceFakeClock(std::uint32_t ms);
void UseRealClock();
bool FakeClockInUse();

// The local date and time to the second in ISO 8601 with the offset from UTC,
// "2027-01-02T09:15:00+01:00". Under the fake clock the date is 2000-01-01 and the offset
// +00:00, so that what tests compare does not move.
std::string LocalTimeStamp();

// Seconds since 1970-01-01 UTC: what LocalTimeStamp shows, as a number (the fake clock's
// from its date and time, at offset 0).
std::int64_t UnixSeconds();
