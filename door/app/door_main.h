#pragma once
// The door's application: start-up checks, the header screen, the wall of fifteen
// liners, the add-a-liner dialogue and the stored liner. One run shows the wall once
// and adds at most one liner; every path ends the program with exit code 0.

[[noreturn]] void DoorMain();
// Forgets the wall the door loaded (its settings and liners); for tests.
void DoorMainReset();
