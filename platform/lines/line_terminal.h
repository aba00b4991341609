#pragma once
// Raw mode for a terminal the door reads as its line (a serial device, or the BBS's pty
// on stdin), with the mode it had put back when the line closes or the program ends.
#include <termios.h>

#include <memory>

enum class TerminalUse {
    SerialPort,  // 8N1, receiver on, modem lines watched by the door, not by the kernel
    Stdio,       // no echo, no CR to LF translation, no signals from keys
};

struct SavedTerminal {
    int fd = -1;
    bool saved = false;  // fd is a terminal and its mode was taken
    termios mode{};
};

// Puts fd in raw mode (nothing happens when it is no terminal). The line restores it
// when it closes; the program's exit chain closes every line.
std::shared_ptr<SavedTerminal> MakeTerminalRaw(int fd, TerminalUse use);
// Puts the saved mode back, once.
void RestoreTerminal(SavedTerminal& terminal);
