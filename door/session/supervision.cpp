#include "door/session/supervision.h"

#include <algorithm>
#include <limits>

#include "console/console.h"
#include "console/environment.h"
#include "door/session/output.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/halt.h"

SupervisionState supervisionState;

void SupervisionReset() { supervisionState = SupervisionState{}; }

namespace {

constexpr std::int16_t kMinutesPerKey = 5;
constexpr std::uint32_t kGoodbyePauseMs = 500;

std::int16_t ClampToInt16(int value) {
    return static_cast<std::int16_t>(std::clamp<int>(value, std::numeric_limits<std::int16_t>::min(),
                                                     std::numeric_limits<std::int16_t>::max()));
}

// The sysop's adjustment saturates, so no number of key presses turns extra time into
// none.
void AdjustMinutes(int change) {
    doorSession.minutesAdjust = ClampToInt16(doorSession.minutesAdjust + change);
}

int SecondsOfDay(const SessionTime& time) {
    return 3600 * time.hour + 60 * time.minute + time.second;
}

}  // namespace

SessionTime CurrentSessionTime() {
    const TimeOfDay now = GetTimeOfDay();
    return SessionTime{now.hour, now.minute, now.second};
}

void SysopKey(std::uint8_t& key, int functionNumber) {
    key = 0;
    switch (functionNumber) {
        case 1:
            ToggleHelp();
            break;
        case 2:
            if (supervisionState.chatActive) break;
            supervisionState.chatActive = true;
            Chat();
            supervisionState.chatActive = false;
            // Tells the interrupted input that the chat has been and gone.
            key = 3;
            break;
        case 7:
            AdjustMinutes(kMinutesPerKey);
            break;
        case 8:
            AdjustMinutes(-kMinutesPerKey);
            break;
        case 10:
            EjectCaller();
            Halt(0);
        default:
            break;
    }
}

// The goodbye still has to reach the caller: the pause and the drain at the end of the
// session give the line time to send it.
void EjectCaller() {
    WriteLine("");
    WriteLine("");
    SetColours(15, 0);
    WriteText("The SYSOP has terminated the game and is returning you to the BBS!");
    GiveTimeSlice();
    ConsoleDelay(kGoodbyePauseMs);
    GiveTimeSlice();
}

// An earlier hour means the session ran past midnight. A time before the start within
// the same hour can only come from a clock set back; it counts as no time elapsed, so
// the caller neither loses time nor gains more than was granted.
void ElapsedTime(const SessionTime& later, const SessionTime& earlier, int& hours, int& minutes,
                 int& seconds) {
    SessionTime adjusted = later;
    if (adjusted.hour < earlier.hour) adjusted.hour = static_cast<std::uint16_t>(adjusted.hour + 24);
    const int difference = std::max(0, SecondsOfDay(adjusted) - SecondsOfDay(earlier));
    hours = difference / 3600;
    minutes = (difference - 3600 * hours) / 60;
    seconds = difference - 3600 * hours - 60 * minutes;
}

// The time of day only labels the start; the monotonic clock measures the session, so a
// clock set back across an hour is not read as the midnight wrap, and a session past
// midnight still counts right.
int SessionSecondsElapsed() {
    const std::uint64_t now = MonotonicMs();
    const std::uint64_t start = doorSession.startClockMs;
    const std::uint64_t elapsed = now > start ? (now - start) / 1000 : 0;
    return static_cast<int>(std::min<std::uint64_t>(elapsed, std::numeric_limits<int>::max()));
}

std::uint64_t MsToNextSessionSecond() {
    const std::uint64_t now = MonotonicMs();
    const std::uint64_t start = doorSession.startClockMs;
    return 1000 - (now > start ? now - start : 0) % 1000;
}

std::int16_t MinutesLeft() {
    const int minutes = SessionSecondsElapsed() / 60;
    return ClampToInt16(doorSession.minutesAllowed - minutes + doorSession.minutesAdjust);
}

void EndOnTimeUp() {
    supervisionState.timeUpEnding = true;
    CursorNormal();
    WriteLine("");
    Halt(0);
}

bool EnforceTimeLimit() {
    if (supervisionState.timeUpEnding) return true;
    if (doorSession.statusLineOn && MinutesLeft() < 1) EndOnTimeUp();
    return false;
}
