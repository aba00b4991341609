/*
 * Reports errors on stderr and the local console; the fatal form marks the session as failed
 * before it reports and halts.
 */
#include <string>

#include "common/door_log.h"
#include "console/console.h"
#include "door/config/control_file.h"
#include "platform/runtime/halt.h"

namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint32_t kErrorPauseMs = 2000;

}  // namespace

void ShowError(std::string_view message, std::string_view detail) {
    // An empty detail adds no colon. The detail goes to stderr only; the console shows just the
    // message.
    std::string noted = "ERROR: " + std::string(message);
    if (!detail.empty()) noted.append(": ").append(detail);
    NoteOnStderr(noted);
    ConsoleWriteChar(kBell);
    ConsoleWriteChar(kBell);
    ConsoleWriteText("ERROR: ");
    ConsoleWriteText(message);
    ConsoleLineEnd();
    ConsoleWriteChar(kBell);
    ConsoleWriteChar(kBell);
    ConsoleDelay(kErrorPauseMs);
}

void FatalError(std::string_view message, std::string_view detail) {
    SetSessionEnd(SessionEnd::Failed);
    ShowError(message, detail);
    Halt(0);
}
