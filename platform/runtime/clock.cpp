#include "platform/runtime/clock.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "platform/runtime/halt.h"
#include "platform/runtime/idle.h"

namespace {

constexpr std::uint64_t kMsPerDay = 24ull * 60 * 60 * 1000;

struct ClockState {
    bool fake = false;
    std::uint64_t fakeMsOfDay = 0;  // always below kMsPerDay
    std::uint64_t fakeMonotonicMs = 0;
};
ClockState state;

std::uint64_t MsOfDay(const TimeOfDay& time) {
    const std::uint64_t ms = ((time.hour * 60ull + time.minute) * 60ull + time.second) * 1000ull +
                             time.hundredths * 10ull;
    return ms % kMsPerDay;
}

TimeOfDay FromMsOfDay(std::uint64_t ms) {
    TimeOfDay time;
    time.hundredths = static_cast<std::uint16_t>(ms % 1000 / 10);
    ms /= 1000;
    time.second = static_cast<std::uint16_t>(ms % 60);
    ms /= 60;
    time.minute = static_cast<std::uint16_t>(ms % 60);
    time.hour = static_cast<std::uint16_t>(ms / 60);
    return time;
}

}  // namespace

TimeOfDay GetTimeOfDay() {
    if (state.fake) return FromMsOfDay(state.fakeMsOfDay);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    TimeOfDay time;
    time.hour = static_cast<std::uint16_t>(local.tm_hour);
    time.minute = static_cast<std::uint16_t>(local.tm_min);
    // A leap second reads as the last second of its minute, as a PC clock never shows 60.
    time.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    time.hundredths = static_cast<std::uint16_t>(now.tv_nsec / 10000000);
    return time;
}

// A signal cuts the sleep short so a hang-up ends the door at once, not after the pause.
// Output reaches the lines before the sleep and their input is taken in after it.
void Delay(std::uint32_t ms) { IdleDelay(ms); }

std::uint64_t MonotonicMs() {
    if (state.fake) return state.fakeMonotonicMs;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void UseFakeClock(TimeOfDay start) {
    state.fake = true;
    state.fakeMsOfDay = MsOfDay(start);
    state.fakeMonotonicMs = 0;
}

// Setting the time of day is a jump of the wall clock; the monotonic count stays put.
void SetFakeClock(TimeOfDay now) { state.fakeMsOfDay = MsOfDay(now); }

void AdvanceFakeClock(std::uint32_t ms) {
    state.fakeMsOfDay = (state.fakeMsOfDay + ms) % kMsPerDay;
    state.fakeMonotonicMs += ms;
}

void UseRealClock() { state = ClockState{}; }

bool FakeClockInUse() { return state.fake; }

std::string LocalTimeStamp() {
    // Room for every field at its widest, so no stamp can be cut short.
    char text[128];
    if (state.fake) {
        const TimeOfDay t = FromMsOfDay(state.fakeMsOfDay);
        std::snprintf(text, sizeof text, "2000-01-01T%02u:%02u:%02u+00:00", unsigned{t.hour},
                      unsigned{t.minute}, unsigned{t.second});
        return text;
    }
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long shown = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                  offsetMinutes < 0 ? '-' : '+', shown / 60, shown % 60);
    return text;
}

std::int64_t UnixSeconds() {
    // 2000-01-01T00:00:00Z, the fake clock's date.
    constexpr std::int64_t kFakeDate = 946684800;
    if (state.fake) return kFakeDate + static_cast<std::int64_t>(state.fakeMsOfDay / 1000);
    return static_cast<std::int64_t>(time(nullptr));
}
