#include "door/session/supervision.h"

#include <algorithm>
#include <limits>

#include "common/door_log.h"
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
            SetSessionEnd(SessionEnd::Ejected);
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
    // The session starts on a whole second, which may still be ahead.
    if (now < start) return start - now + 1000;
    return 1000 - (now - start) % 1000;
}

std::int16_t MinutesLeft() {
    const int minutes = SessionSecondsElapsed() / 60;
    return ClampToInt16(doorSession.minutesAllowed - minutes + doorSession.minutesAdjust);
}

namespace {

[[noreturn]] void EndSupervised(SupervisionEnd why) {
    supervisionState.timeUpEnding = true;
    supervisionState.ending = why;
    SetSessionEnd(why == SupervisionEnd::Idle ? SessionEnd::Idle : SessionEnd::TimeUp);
    CursorNormal();
    WriteLine("");
    Halt(0);
}

}  // namespace

void EndOnTimeUp() { EndSupervised(SupervisionEnd::TimeUp); }

// The time the BBS granted holds whether or not the sysop's screen shows the clock.
bool EnforceTimeLimit() {
    if (supervisionState.timeUpEnding) return true;
    if (MinutesLeft() < 1) EndOnTimeUp();
    return false;
}

// Whole minutes elapsed reach the minutes granted at this moment on the session clock.
std::uint64_t MsUntilTimeUp() {
    const std::int64_t minutes = std::int64_t{doorSession.minutesAllowed} + doorSession.minutesAdjust;
    if (minutes <= 0) return 0;
    const std::uint64_t upAt = doorSession.startClockMs + static_cast<std::uint64_t>(minutes) * 60'000;
    const std::uint64_t now = MonotonicMs();
    return upAt > now ? upAt - now : 0;
}

void StartInactivityWatch() {
    supervisionState.lastActivityMs = MonotonicMs();
    supervisionState.idleWarned = false;
}

void NoteActivity() { StartInactivityWatch(); }

std::uint64_t EnforceInactivity() {
    const std::uint64_t limitMs = std::uint64_t{doorSession.inactivitySeconds} * 1000;
    if (limitMs == 0) return kNoInactivityStep;
    constexpr std::uint64_t kWarningAheadMs = 30'000;
    const std::uint64_t warnAfterMs = std::max(limitMs > kWarningAheadMs ? limitMs - kWarningAheadMs : 0, limitMs / 2);
    SupervisionState& sup = supervisionState;
    const std::uint64_t now = MonotonicMs();
    const std::uint64_t quiet = now > sup.lastActivityMs ? now - sup.lastActivityMs : 0;
    if (quiet >= limitMs) EndSupervised(SupervisionEnd::Idle);
    if (!sup.idleWarned && quiet >= warnAfterMs) {
        sup.idleWarned = true;
        WriteLine("");
        WriteLine(kInactivityWarning);
    }
    return (sup.idleWarned ? limitMs : warnAfterMs) - quiet;
}
