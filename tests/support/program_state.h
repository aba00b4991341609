#pragma once
// Every test starts from the state a program has when it starts, whatever ran before it
// and in whatever order, and leaves nothing of its own behind: the test programs' main()
// runs `ResetProgramState` before each test (before its fixture is made, so a member may
// install a double; RecordingIntr takes over interrupts as it is built) and again after it
// (after its fixture is gone). No fixture or TearDown resets a module by hand. From the
// start of each test every UART's derived state is checked after every port access, and a
// UART found out of step fails the test.
#include <gtest/gtest.h>

// Runs the reset of each layer the test program links, lowest first (each layer's
// Reset<Layer>State in its layer_reset.h); the build makes it from cmake/layers.txt.
void ResetProgramState();

// The base of the fixtures; the resets need nothing from it.
using ProgramTest = ::testing::Test;
