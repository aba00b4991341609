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

// The time of day, to the second, as the session keeps its start time.
SessionTime CurrentSessionTime();
