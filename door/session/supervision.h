#pragma once
// Session supervision: the status line on row 25, the sysop's function keys, chat and
// the time limit.
#include <cstdint>
#include <string_view>

#include "door/session/session_record.h"

// Why supervision ended the session, for whoever reports the end.
enum class SupervisionEnd : std::uint8_t { None, TimeUp, Idle };

struct SupervisionState {
    bool statusRedraw = true;
    bool helpShown = false;
    bool chatActive = false;
    std::uint16_t lastSecondsShown = 999;
    // The time-up end is under way: the waits for the line its goodbye meets give up.
    bool timeUpEnding = false;
    SupervisionEnd ending = SupervisionEnd::None;
    // The inactivity watch of the key wait under way: when the wait began or either side
    // last typed, and whether the caller has been warned since.
    std::uint64_t lastActivityMs = 0;
    bool idleWarned = false;
};

extern SupervisionState supervisionState;
void SupervisionReset();

void SysopKey(std::uint8_t& key, int functionNumber);
void ToggleHelp();
void UpdateStatusLine();
void Chat();
void ChatNewLine(bool newLine);
void EjectCaller();
void ElapsedTime(const SessionTime& later, const SessionTime& earlier,
                 int& hours, int& minutes, int& seconds);
std::int16_t MinutesLeft();
// Whole seconds since the session started, on the monotonic clock, and the milliseconds
// until the next one (when the status line's clock changes).
int SessionSecondsElapsed();
std::uint64_t MsToNextSessionSecond();

// Time used up: a bare line end for the caller, and the end of the program.
[[noreturn]] void EndOnTimeUp();
// The time limit inside a wait for the line (the check the port's send waits and the
// line's flush ask on every turn): with no time left, the session ends as at a status
// update, whether the status line is shown or not. True while that end is under way, so
// its own waits give up.
bool EnforceTimeLimit();
// Milliseconds until the time is up (0 when it is).
std::uint64_t MsUntilTimeUp();

// The inactivity limit (INACTIVITY) of the key waits: a wait starts the watch, every key
// from either side starts it again. Nothing typed for the limit ends the session as the
// time limit does; a warning comes 30 seconds before (half-way for a limit under a
// minute).
void StartInactivityWatch();
void NoteActivity();
// Warns or ends when due; milliseconds until the next of the two (kNoInactivityStep when
// there is none).
inline constexpr std::uint64_t kNoInactivityStep = UINT64_MAX;
std::uint64_t EnforceInactivity();
inline constexpr std::string_view kInactivityWarning = "Are you still there? Press a key.";

// The time of day, to the second, as the session keeps its start time.
SessionTime CurrentSessionTime();
