#pragma once
// Each layer has one reset that brings all of its modules back to where they are when a
// program starts; a module with state of its own adds its reset to its layer's. The tests
// run the resets of the layers a test program links, lowest first, before and after each
// test (see tests/support/program_state.h).
//
// The platform's: the wiring and its lines, the command line, the exit chain and the
// run-error writer (a console sets its own as it starts), the clock, the idle wait, the
// record locks, the interrupt table, far memory, the machine and the resident int 14h
// driver it starts with.
void ResetPlatformState();
