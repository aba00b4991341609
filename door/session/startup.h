#pragma once
// Session start-up and shut-down: the control file and the drop file read into the
// session record, the caller's line opened, the terminal probed for RIP, the environment
// reported, and the exit procedure installed that leaves line, screen and driver as
// they were found, however the door ends.
#include <cstdint>
#include <string>
#include <string_view>

struct StartupState {
    std::uint8_t screenRows = 25;
    std::uint16_t savedVideoMode = 0;
    bool portOpened = false;
    // The caller's terminal answered the cursor query of CHARSET AUTO's probe.
    bool cursorAnswers = false;
};

extern StartupState startupState;
void StartupReset();

void StartSession(std::string_view controlFileName);
void OpenSessionPort();
bool DetectRip();
void ShowEnvironment(std::string_view driverDescription);
void EndSession();
