/*
 * Reports an error through NoteOnStderr and then on the console, holding it there for a pause; the
 * fatal form halts only after that pause, so the message can be read.
 */
#include <string>

#include "console/console.h"
#include "door/config/control_file.h"
#include "platform/runtime/halt.h"

namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint32_t kErrorPauseMs = 2000;

}  // namespace

void ShowError(std::string_view message) {
    NoteOnStderr("ERROR: " + std::string(message));
    ConsoleWriteChar(kBell);
    ConsoleWriteChar(kBell);
    ConsoleWriteText("ERROR: ");
    ConsoleWriteText(message);
    ConsoleLineEnd();
    ConsoleWriteChar(kBell);
    ConsoleWriteChar(kBell);
    ConsoleDelay(kErrorPauseMs);
}

void FatalError(std::string_view message) {
    ShowError(message);
    Halt(0);
}
