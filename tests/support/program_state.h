#pragma once
// Every test starts from the state a program has when it starts, whatever ran before it
// and in whatever order: `ResetProgramState` brings every module of both programs back,
// and every fixture derives from `ProgramTest`.
#include <gtest/gtest.h>

// Stops what a test left running (the sysop's terminal, the lines), then resets each
// module in the order the programs start them: the runtime, the PC and its resident
// serial driver, the headless console, the door's port drivers and the multitasker found
// on that PC, the session, and the editor's kit. From then on every UART's derived state
// is checked after every port access, and a UART found out of step fails the test.
void ResetProgramState();

// The reset runs in the constructor, before the fixture's own members are made: a member
// may install a double (RecordingIntr takes over interrupts as it is built).
class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() { ResetProgramState(); }
};
