#pragma once
// Session output: everything the door shows goes to the caller (unless the session is
// local) and to the sysop's window of rows 1 to 24, with the door's minimal ANSI colour
// sequences for the caller.
#include <cstdint>
#include <string_view>

struct OutputState {
    std::uint8_t currentForeground = 7;
    std::uint8_t currentBackground = 0;
    std::uint8_t defaultForeground = 7;
    std::uint8_t defaultBackground = 0;
    std::uint8_t localForeground = 7;
    std::uint8_t localBackground = 0;
    bool interpretLocally = false;
};

extern OutputState outputState;
void OutputReset();

void SendRemote(std::string_view text);
void WriteText(std::string_view text);
void WriteLine(std::string_view text);
void WriteChar(std::uint8_t byte);
void ClearScreen();
void ClearToEndOfLine();
void MoveCursor(std::uint8_t column, std::uint8_t row);
void ClearRows(std::uint8_t column, std::uint8_t firstRow, std::uint8_t lastRow);
void SetForeground(std::uint8_t colour);
void SetBackground(std::uint8_t background);
void SetColours(std::uint8_t colour, std::uint8_t background);
[[noreturn]] void CarrierLost();
void LocalDisplayNotice();

// The local text colour and background: stored always, applied to the console only
// with the session's localColour (COLOR; MONO keeps the local screen's colours).
void SetLocalTextColour(std::uint8_t colour);
void SetLocalBackground(std::uint8_t background);
