#pragma once
// What the console model asks of the backend that shows it. One backend is active at a
// time; the model calls it only through this table, so the backends stay one file each.
#include <array>
#include <cstdint>
#include <deque>

#include "console/console.h"

struct ConsoleBackend {
    bool isTerminal;
    // Puts the model on the screen.
    void (*refresh)();
    // Moves keys that have arrived into the model's key queue without waiting. A
    // frequent look may be answered from what the backend saw a moment ago.
    void (*fetchKeys)(bool frequentLook);
    void (*bell)();
    // Gives the screen back; the model then runs on without a backend.
    void (*stop)();
    int (*keyboardDescriptor)();
};

// The model the backends read. Positions here are absolute (1-based screen rows).
inline constexpr std::uint32_t kAllRows = (1u << kScreenRows) - 1;

struct ConsoleState {
    std::array<ConsoleCell, kScreenColumns * kScreenRows> cells{};
    // One bit per row (bit 0: row 1) written since a backend last took them with
    // ConsoleTakeWrittenRows: a refresh then compares only those rows with what it shows.
    std::uint32_t writtenRows = kAllRows;
    int windowTop = 1;
    int windowBottom = kScreenRows;
    int column = 1;
    int row = 1;
    // The bottom right cell was written: the next character wraps (and scrolls) first,
    // so filling the status row does not scroll the whole screen.
    bool wrapPending = false;
    std::uint8_t foreground = 7;
    bool blink = false;
    std::uint8_t background = 0;
    std::uint16_t textMode = 3;  // 80 x 25 colour text
    bool cursorVisible = true;
    int bells = 0;
    std::deque<std::uint8_t> keys;
    // Key tests left before the next one asks the backend (see ConsoleKeyWaiting); a
    // backend sets 0 to be asked at the next test.
    int testsBeforeFetch = 0;
    const ConsoleBackend* backend = nullptr;
};

extern ConsoleState consoleState;

inline const ConsoleCell& ModelCell(int column, int row) {
    return consoleState.cells[(row - 1) * kScreenColumns + (column - 1)];
}

// The rows written since the last call, as ConsoleState::writtenRows; none are left.
inline std::uint32_t ConsoleTakeWrittenRows() {
    const std::uint32_t rows = consoleState.writtenRows;
    consoleState.writtenRows = 0;
    return rows;
}

// Blanks the model and makes the backend the active one (the previous one stopped).
void ConsoleUseBackend(const ConsoleBackend* backend);

// Writes "Runtime error N" on the model at the start of a line.
void ConsoleWriteRunError(const char* text);

// Queues a key the keyboard delivered: extended keys are 0 and the scan code.
void ConsoleQueueKey(std::uint8_t key);
