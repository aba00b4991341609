#include "door/session/output.h"

#include <string>

#include "common/door_log.h"
#include "console/ansi.h"
#include "console/console.h"
#include "door/comm/port.h"
#include "door/session/session_record.h"
#include "platform/lines/line.h"
#include "platform/runtime/halt.h"

OutputState outputState;

void OutputReset() { outputState = OutputState{}; }

namespace {

constexpr int kColourClasses = 4;

// ANSI colour numbers by PC base colour: the PC counts blue as 1 and red as 4, ANSI the
// other way round.
constexpr const char* kForegroundCode[8] = {"30", "34", "32", "36", "31", "35", "33", "37"};
constexpr const char* kBackgroundCode[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

// The attributes to send before the new colour, by class of the new colour (row) and of
// the colour the caller's terminal shows now (column): normal, bright, blinking, bright
// blinking. Attributes can only be dropped by a reset ("0;"), so a step down in class
// resets and rebuilds; a step up adds what is missing.
constexpr const char* kPrefix[kColourClasses][kColourClasses] = {
    {"", "0;", "0;", "0;"},
    {"1;", "", "0;1;", "0;1;"},
    {"5;", "0;5;", "", "0;5;"},
    {"1;5;", "5;", "1;", ""},
};

int ColourClass(std::uint8_t colour) { return colour / 8; }

std::string_view Prefix(std::uint8_t colour, std::uint8_t previous) {
    return kPrefix[ColourClass(colour)][ColourClass(previous)];
}

bool IsReset(std::string_view prefix) { return prefix.starts_with("0;"); }

// The sequence for colour over background on a terminal that shows the colour `shown`
// now. The background goes along when it changes; a reset also clears it, so after one
// it goes along unless it is black.
std::string ColourSequence(std::uint8_t colour, std::uint8_t shown, std::uint8_t background,
                           bool backgroundChanges) {
    const std::string_view prefix = Prefix(colour, shown);
    std::string sequence = "\x1b[";
    sequence += prefix;
    sequence += kForegroundCode[colour % 8];
    if (IsReset(prefix) ? background != 0 : backgroundChanges) {
        sequence += ";";
        sequence += kBackgroundCode[background];
    }
    sequence += "m";
    return sequence;
}

// The local cursor as if the text had been written, for a local screen that is off.
void SkipLocalColumns(std::size_t count) {
    ConsoleGotoXY(ConsoleWhereX() + static_cast<int>(count), ConsoleWhereY());
}

}  // namespace

void SetLocalTextColour(std::uint8_t colour) {
    outputState.localForeground = colour;
    if (doorSession.localColour) ConsoleSetTextColour(colour);
}

void SetLocalBackground(std::uint8_t background) {
    outputState.localBackground = background;
    if (doorSession.localColour) ConsoleSetBackground(background);
}

void SendRemote(std::string_view text) {
    if (!CarrierPresent()) CarrierLost();
    for (char c : text) SendByte(static_cast<std::uint8_t>(c));
}

void WriteText(std::string_view text) {
    if (!doorSession.localMode) SendRemote(text);
    if (doorSession.localDisplayOff) {
        SkipLocalColumns(text.size());
    } else if (outputState.interpretLocally) {
        AnsiWriteText(text);
    } else {
        ConsoleWriteText(text);
    }
}

void WriteLine(std::string_view text) {
    if (!doorSession.localMode) {
        std::string line(text);
        line += "\r\n";
        SendRemote(line);
    }
    if (doorSession.localDisplayOff) {
        SkipLocalColumns(text.size());
        ConsoleLineEnd();
    } else if (outputState.interpretLocally) {
        AnsiWriteText(text);
        AnsiWriteText("\r\n");
    } else {
        ConsoleWriteText(text);
        ConsoleLineEnd();
    }
}

// The one output path without a carrier test: display files send through it byte by
// byte, and a byte the line cannot take is dropped by the port.
void WriteChar(std::uint8_t byte) {
    if (!doorSession.localMode) SendByte(byte);
    if (doorSession.localDisplayOff) {
        SkipLocalColumns(1);
    } else if (outputState.interpretLocally) {
        AnsiWriteChar(byte);
    } else {
        ConsoleWriteChar(byte);
    }
}

void ClearScreen() {
    if (!doorSession.localMode) SendRemote("\x1b[2J");
    if (doorSession.localDisplayOff) {
        SetLocalTextColour(doorSession.statusForeground);
        SetLocalBackground(doorSession.statusBackground);
    }
    ConsoleClearWindow();
    if (doorSession.localDisplayOff) LocalDisplayNotice();
}

void ClearToEndOfLine() {
    if (!doorSession.localMode) SendRemote("\x1b[K");
    ConsoleClearToEndOfLine();
}

void MoveCursor(std::uint8_t column, std::uint8_t row) {
    ConsoleGotoXY(column, row);
    if (doorSession.localMode) return;
    SendRemote("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f");
}

void ClearRows(std::uint8_t column, std::uint8_t firstRow, std::uint8_t lastRow) {
    for (int row = firstRow; row <= lastRow; ++row) {
        MoveCursor(column, static_cast<std::uint8_t>(row));
        ClearToEndOfLine();
    }
}

void SetForeground(std::uint8_t colour) {
    if (colour > 31 || colour == outputState.currentForeground) return;
    if (!doorSession.localDisplayOff) SetLocalTextColour(colour);
    if (!doorSession.localMode) {
        if (colour == 7 && outputState.currentBackground == 0) {
            SendRemote("\x1b[0m");
        } else {
            SendRemote(ColourSequence(colour, outputState.currentForeground, outputState.currentBackground, false));
        }
    }
    outputState.currentForeground = colour;
}

void SetBackground(std::uint8_t background) {
    if (background > 7 || background == outputState.currentBackground) return;
    if (!doorSession.localDisplayOff) SetLocalBackground(background);
    outputState.currentBackground = background;
    if (doorSession.localMode) return;
    if (outputState.currentForeground == 7 && background == 0) {
        SendRemote("\x1b[0m");
    } else {
        SendRemote(std::string("\x1b[") + kBackgroundCode[background] + "m");
    }
}

void SetColours(std::uint8_t colour, std::uint8_t background) {
    if (colour > 31 || background > 7) return;
    const bool sameForeground = colour == outputState.currentForeground;
    const bool sameBackground = background == outputState.currentBackground;
    if (sameForeground && sameBackground) return;
    if (sameForeground) {
        SetBackground(background);
        return;
    }
    if (sameBackground) {
        SetForeground(colour);
        return;
    }
    if (!doorSession.localDisplayOff) {
        SetLocalTextColour(colour);
        SetLocalBackground(background);
    }
    if (!doorSession.localMode) {
        if (colour == 7 && background == 0) {
            SendRemote("\x1b[0m");
        } else {
            SendRemote(ColourSequence(colour, outputState.currentForeground, background, true));
        }
    }
    outputState.currentForeground = colour;
    outputState.currentBackground = background;
}

// The line is gone, so the message is for the sysop alone.
void CarrierLost() {
    ConsoleLineEnd();
    ConsoleWriteText("Carrier Dropped, returning to BBS.");
    ConsoleLineEnd();
    SetSessionEnd(CallerStalled() ? SessionEnd::Stalled : SessionEnd::CarrierLost);
    NoteEndOnStderr("Carrier Dropped, returning to BBS.");
    Halt(0);
}

void LocalDisplayNotice() {
    ConsoleGotoXY((kScreenColumns - static_cast<int>(SessionBanner.size())) / 2, 10);
    ConsoleWriteText(SessionBanner);
    ConsoleGotoXY(26, 12);
    ConsoleWriteText("Local screen mode turned off.");
    ConsoleGotoXY(1, 1);
}
