#pragma once
// Session supervision: the status line on row 25, the sysop's function keys, chat and
// the time limit.
#include <cstdint>

#include "door/session/session_record.h"

struct SupervisionState {
    bool statusRedraw = true;
    bool helpShown = false;
    bool chatActive = false;
    std::uint16_t lastSecondsShown = 999;
    // The time-up end is under way: the waits for the line its goodbye meets give up.
    bool timeUpEnding = false;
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
// The time limit inside a wait for the line (the check the port's send waits ask on
// every turn): with the status line on and no time left, the session ends as at a
// status update. True while that end is under way, so its own waits give up at once.
bool EnforceTimeLimit();

// The time of day, to the second, as the session keeps its start time.
SessionTime CurrentSessionTime();
