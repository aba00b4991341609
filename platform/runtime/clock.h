#pragma once
// Time of day and delays. The real clock reads the local time; the double is a settable
// clock whose delay advances it at once, so timing logic is tested without waiting.
#include <cstdint>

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
